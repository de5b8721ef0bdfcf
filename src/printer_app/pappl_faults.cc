#include "printer_app/pappl_faults.h"

#include <algorithm>
#include <map>

#include "printer_app/pappl_seam.h"

namespace quill::printer_app {
namespace {

struct Settled {
  bool printed;
};
const Settled kPrinted{true}, kNotPrinted{false};

}  // namespace

std::optional<bool> settledOutcome(const JobSeam& job) {
  const void* data = job.data();
  if (data == &kPrinted) return true;
  if (data == &kNotPrinted) return false;
  return std::nullopt;
}

void settleOutcome(JobSeam& job, bool printed) {
  job.setData(const_cast<Settled*>(printed ? &kPrinted : &kNotPrinted));
}

void* runInProgress(const JobSeam& job) { return settledOutcome(job) ? nullptr : job.data(); }

int impressionsLeftToAdd(PapplPath path, int pages) {
  switch (path) {
    case PapplPath::Raster:
      return 0;
    case PapplPath::PrintFile:
      return std::max(0, pages - 1);
    case PapplPath::Filter:
      break;
  }
  return pages;
}

DeviceTurn::DeviceTurn(const std::string& uri) {
  static std::mutex turnsLock;
  static std::map<std::string, std::shared_ptr<std::mutex>> turns;
  {
    const std::lock_guard<std::mutex> hold(turnsLock);
    std::shared_ptr<std::mutex>& turn = turns[uri];
    if (!turn) turn = std::make_shared<std::mutex>();
    turn_ = turn;
  }
  turn_->lock();
}

DeviceTurn::~DeviceTurn() { turn_->unlock(); }

std::optional<std::string> vendorDefault(pappl_printer_t* printer, std::string_view name) {
  ipp_t* attributes = papplPrinterGetDriverAttributes(printer);
  const std::string key = std::string(name) + "-default";
  std::optional<std::string> value;
  if (ipp_attribute_t* found = ippFindAttribute(attributes, key.c_str(), IPP_TAG_ZERO)) {
    char text[256];
    ippAttributeString(found, text, sizeof text);
    value = text;
  }
  ippDelete(attributes);
  return value;
}

}  // namespace quill::printer_app
