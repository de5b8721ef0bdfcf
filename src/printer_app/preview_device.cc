#include "printer_app/preview_device.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "destinations/device_printer_linux.h"
#include "escp/interpreter.h"
#include "preview/document_writer.h"
#include "preview/font_book.h"

namespace quill::printer_app {
namespace {

// The interpreter hands each page over as it is ejected, so a job of any length takes the
// memory of one page; the document is written into a file beside its name and put in place
// whole at the end.
class PreviewSink : public DeviceSink {
 public:
  PreviewSink(const std::string& folder, const std::string& name, int pins)
      : folder_(folder), path_(folder + "/" + name + ".pdf"), pins_(pins) {}

  bool write(std::span<const std::uint8_t> bytes, DeviceProgress& progress) override {
    if (!started(progress)) return false;
    printer_->feed(bytes);
    if (writer_->failure()) return failed(progress);
    progress.taken += bytes.size();
    return true;
  }

  bool finish(DeviceProgress& progress) override {
    if (!started(progress)) return false;
    printer_->finish();
    if (!writer_->finish()) return failed(progress);
    progress.notes = fonts_.takeWarnings();
    const std::string skipped = escp::describe(printer_->warnings());
    if (!skipped.empty()) progress.notes.push_back(skipped);
    return true;
  }

 private:
  // The folder of the printer's documents is made, and the document begun, at the job's first
  // byte.
  bool started(DeviceProgress& progress) {
    if (writer_) return !writer_->failure() || failed(progress);
    if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) {
      const int error = errno;
      progress.conditions = conditionsOfOpeningError(error);
      progress.reason = folder_ + ": " + std::strerror(error);
      return false;
    }
    writer_ = std::make_unique<preview::DocumentWriter>(fonts_, PreviewFormat::Pdf, path_);
    printer_ =
        std::make_unique<escp::Interpreter>([this](escp::Page&& page) { writer_->addPage(page); },
                                            pins_ == 9 ? escp::kModel9Pin : escp::kModel24Pin);
    return !writer_->failure() || failed(progress);
  }

  bool failed(DeviceProgress& progress) {
    const preview::WriteFailure& failure = *writer_->failure();
    progress.conditions =
        linuxWriteReport(failure.error, PrinterDeviceKind::File, kNoPrinterStatus).fault.conditions;
    progress.reason = failure.reason;
    return false;
  }

  std::string folder_;
  std::string path_;
  int pins_;
  preview::FontBook fonts_;
  std::unique_ptr<preview::DocumentWriter> writer_;
  std::unique_ptr<escp::Interpreter> printer_;
};

}  // namespace

bool previewAvailable() { return true; }

std::unique_ptr<DeviceSink> openPreviewSink(const std::string& folder, const std::string& name,
                                            int pins) {
  return std::make_unique<PreviewSink>(folder, name, pins);
}

}  // namespace quill::printer_app
