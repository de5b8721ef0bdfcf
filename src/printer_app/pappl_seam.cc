/*
 * Turns a job's calls into PAPPL calls, with plain file reads for the document. Print options are
 * translated once, on first use, from those handed in or else from a set made here, and are then
 * served from a cache. The ledger is also made on first use: recordOffered and recordSent feed it,
 * and its failures become warnings in the job's log. Documents and device holds are separate
 * objects that the caller owns, but a hold's first cancel check calls back into the PapplJob that
 * made it.
 */
#include "printer_app/pappl_seam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "printer_app/device_schemes.h"

namespace quill::printer_app {
namespace {

// Owns the descriptor from construction on. Copying is deleted because two copies would close the
// same number twice, the second time perhaps on another file.
class FileDocument : public JobDocument {
 public:
  explicit FileDocument(int fd) : fd_(fd) {}
  ~FileDocument() override { ::close(fd_); }
  FileDocument(const FileDocument&) = delete;
  FileDocument& operator=(const FileDocument&) = delete;

  // A signal that interrupts the read before any byte arrives is retried, not reported. The count
  // may be smaller than the span, so only 0 marks the end.
  Result<std::size_t> read(std::span<std::uint8_t> into) override {
    ssize_t got;
    do {
      got = ::read(fd_, into.data(), into.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return failed(std::strerror(errno));
    return static_cast<std::size_t>(got);
  }
  Status rewind() override {
    if (::lseek(fd_, 0, SEEK_SET) != 0) return failed(std::strerror(errno));
    return {};
  }
  std::optional<std::uint64_t> size() const override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

 private:
  int fd_;
};

// Passes each call on to the DeviceJob it contains, so the hold lasts as long as this object.
class DeviceHold : public JobDevice {
 public:
  DeviceHold(const std::string& uri, pappl_device_t* device, const std::string& name, int pins,
             std::function<bool()> canceled)
      : device_(uri, device, name, pins, std::move(canceled)) {}
  void setCancelCheck(std::function<bool()> canceled) override {
    device_.setCancelCheck(std::move(canceled));
  }
  bool write(std::span<const std::uint8_t> bytes) override { return device_.write(bytes); }
  bool finish() override { return device_.finish(); }
  void abandon() override { device_.abandon(); }
  const DeviceProgress& progress() const override { return device_.progress(); }

 private:
  DeviceJob device_;
};

JobOptions jobOptionsOf(const pappl_pr_options_t& given, pappl_printer_t* printer) {
  JobOptions options;
  // A count of 0 or less becomes one copy.
  options.copies = std::max(1, given.copies);
  // Width and length are replaced separately and only by positive values; a missing one keeps
  // PaperSize's default. The left margin below has no such test: a 0 there replaces the default
  // 635.
  if (given.media.size_width > 0) options.paper.width = given.media.size_width;
  if (given.media.size_length > 0) options.paper.length = given.media.size_length;
  options.leftMargin = given.media.left_margin;
  options.draft = given.print_quality == IPP_QUALITY_DRAFT;
  if (given.orientation_requested != IPP_ORIENT_PORTRAIT &&
      given.orientation_requested != IPP_ORIENT_NONE) {
    options.orientation = ippEnumString("orientation-requested", given.orientation_requested);
  }
  // The job's vendor values, copied: the lookup outlives PAPPL's options.
  std::vector<std::pair<std::string, std::string>> vendor;
  for (int i = 0; i < given.num_vendor; ++i) {
    vendor.emplace_back(given.vendor[i].name, given.vendor[i].value);
  }
  // The first entry with the name wins, and the printer is asked only when the job has none. The
  // printer is held as a bare pointer, so the lookup must not be used after the printer is gone.
  options.vendor = [vendor = std::move(vendor),
                    printer](std::string_view name) -> std::optional<std::string> {
    for (const auto& [key, value] : vendor) {
      if (key == name) return value;
    }
    return vendorDefault(printer, name);
  };
  return options;
}

}  // namespace

PapplJob::PapplJob(pappl_job_t* job, pappl_device_t* device, pappl_pr_options_t* options,
                   PapplPath path)
    : job_(job), device_(device), given_(options), path_(path) {}

PapplJob::~PapplJob() {
  // Only options made here are freed; those handed to the constructor stay the caller's.
  if (made_) papplJobDeletePrintOptions(made_);
}

int PapplJob::id() const { return papplJobGetID(job_); }

std::string PapplJob::name() const {
  const char* name = papplJobGetName(job_);
  return name ? name : "";
}

std::string PapplJob::driverName() const {
  const char* driver = papplPrinterGetDriverName(papplJobGetPrinter(job_));
  return driver ? driver : "";
}

// May return nullptr when PAPPL cannot make the options; options() then falls back to a default
// JobOptions. A failed attempt is not remembered, so the next call tries again.
pappl_pr_options_t* PapplJob::printOptions() {
  if (given_) return given_;
  if (!made_) made_ = papplJobCreatePrintOptions(job_, 1, false);
  return made_;
}

// The translation is kept, so later changes to PAPPL's options do not show. The reference stays
// good as long as this PapplJob.
const JobOptions& PapplJob::options() {
  if (!options_) {
    const pappl_pr_options_t* given = printOptions();
    options_ = given ? jobOptionsOf(*given, papplJobGetPrinter(job_)) : JobOptions{};
  }
  return *options_;
}

bool PapplJob::isCanceled() const { return papplJobIsCanceled(job_); }

bool PapplJob::serverStopping() const {
  return papplSystemIsShutdown(papplPrinterGetSystem(papplJobGetPrinter(job_)));
}

void* PapplJob::data() const { return papplJobGetData(job_); }

void PapplJob::setData(void* data) { papplJobSetData(job_, data); }

Result<std::unique_ptr<JobDocument>> PapplJob::openDocument() {
  const char* name = papplJobGetFilename(job_);
  // Without a file name no open is tried and errno says nothing of this job, so the message below
  // uses ENOENT instead.
  const int fd = name ? ::open(name, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    return failed(std::string("The job's file cannot be read: ") +
                  std::strerror(name ? errno : ENOENT));
  }
  return std::unique_ptr<JobDocument>(std::make_unique<FileDocument>(fd));
}

void PapplJob::setMessage(const std::string& message) {
  // The text goes in as an argument, not as the format: a message with "50%" in it would otherwise
  // be read as a conversion.
  papplJobSetMessage(job_, "%s", message.c_str());
}

void PapplJob::log(LogLevel level, const std::string& message) {
  const pappl_loglevel_t pappl = level == LogLevel::Error  ? PAPPL_LOGLEVEL_ERROR
                                 : level == LogLevel::Warn ? PAPPL_LOGLEVEL_WARN
                                                           : PAPPL_LOGLEVEL_INFO;
  papplLogJob(job_, pappl, "%s", message.c_str());
}

void PapplJob::setImpressions(int impressions) { papplJobSetImpressions(job_, impressions); }

void PapplJob::addImpressionsCompleted(int impressions) {
  // The count is adjusted for the calling path first, because PAPPL counts some impressions
  // itself.
  papplJobSetImpressionsCompleted(job_, impressionsLeftToAdd(path_, impressions));
}

void PapplJob::setPrinterReasons(pappl_preason_t add, pappl_preason_t remove) {
  papplPrinterSetReasons(papplJobGetPrinter(job_), add, remove);
}

JobLedger& PapplJob::ledger() {
  if (!ledger_) ledger_.emplace(papplPrinterGetID(papplJobGetPrinter(job_)), papplJobGetID(job_));
  return *ledger_;
}

void PapplJob::recordSent(std::uint64_t taken, bool whole) {
  // A ledger failure costs the job only a warning: nothing is returned, so printing goes on.
  ledger().record(taken, whole);
  const std::string failure = ledger().takeFailure();
  if (!failure.empty()) log(LogLevel::Warn, failure);
}

void PapplJob::recordOffered(std::uint64_t upTo) {
  ledger().offer(upTo);
  const std::string failure = ledger().takeFailure();
  if (!failure.empty()) log(LogLevel::Warn, failure);
}

// The check captures this object, so the PapplJob must outlive the hold, or at least the hold's
// use of this check.
std::unique_ptr<JobDevice> PapplJob::holdDevice(const std::string& fileName, int pins) {
  const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job_));
  // The wait for the device hears the job's cancel and the server's stop, as JobRun's check
  // does once it is set.
  return std::make_unique<DeviceHold>(uri ? uri : "", device_, fileName, pins,
                                      [this] { return isCanceled() || serverStopping(); });
}

}  // namespace quill::printer_app
