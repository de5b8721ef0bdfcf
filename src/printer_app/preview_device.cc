#include "printer_app/preview_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "destinations/device_printer_linux.h"
#include "escp/interpreter.h"
#include "preview/document_writer.h"
#include "preview/font_book.h"

namespace quill::printer_app {
namespace {

constexpr std::size_t kSlice = 4096;

// The interpreter hands each page over as it is ejected, so a job of any length takes the
// memory of one page; the document is written into a file beside its name and put in place
// whole at the end.
class PreviewSink : public DeviceSink {
 public:
  PreviewSink(int outputFolder, const std::string& folderName, const std::string& name, int pins,
              int pageLimit)
      : outputFolder_(outputFolder),
        folderName_(folderName),
        name_(name),
        pins_(pins),
        pageLimit_(pageLimit) {}
  ~PreviewSink() override {
    // The document first: an unfinished one removes its file from the folder.
    printer_.reset();
    writer_.reset();
    if (folder_ >= 0) ::close(folder_);
  }
  PreviewSink(const PreviewSink&) = delete;
  PreviewSink& operator=(const PreviewSink&) = delete;

  bool write(std::span<const std::uint8_t> bytes, DeviceProgress& progress) override {
    if (!started(progress)) return false;
    // In slices, so that a block of form feeds draws no more than a slice's pages past the
    // limit before the job stops.
    for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
      const std::span<const std::uint8_t> slice =
          bytes.subspan(at, std::min(kSlice, bytes.size() - at));
      printer_->feed(slice);
      if (writer_->failure()) return failed(progress);
      if (tooLong(progress)) return false;
      progress.taken += slice.size();
    }
    return true;
  }

  bool finish(DeviceProgress& progress) override {
    if (!started(progress)) return false;
    printer_->finish();
    if (tooLong(progress)) return false;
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
    if (!openFolder(progress)) return false;
    // The document is written through the folder's descriptor, never its path: a link put in
    // its place meanwhile changes nothing.
    const std::string path = "/proc/self/fd/" + std::to_string(folder_) + "/" + name_ + ".pdf";
    writer_ = std::make_unique<preview::DocumentWriter>(fonts_, PreviewFormat::Pdf, path);
    printer_ =
        std::make_unique<escp::Interpreter>([this](escp::Page&& page) { writer_->addPage(page); },
                                            pins_ == 9 ? escp::kModel9Pin : escp::kModel24Pin);
    return !writer_->failure() || failed(progress);
  }

  // Past the limit, the job fails with the limit as its reason; the document is dropped with
  // the sink.
  bool tooLong(DeviceProgress& progress) const {
    if (writer_->pageCount() <= pageLimit_) return false;
    progress.conditions = kOtherError;
    progress.reason = "the document has more than " + std::to_string(pageLimit_) +
                      " pages, the preview's limit (preview-page-limit)";
    return true;
  }

  // The printer's folder beneath the output folder, made when missing, through no link.
  bool openFolder(DeviceProgress& progress) {
    const std::string named = "the preview folder " + folderName_;
    int error = 0;
    if (::mkdirat(outputFolder_, folderName_.c_str(), 0700) != 0 && errno != EEXIST) {
      error = errno;
    } else {
      folder_ = ::openat(outputFolder_, folderName_.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (folder_ < 0) error = errno;
    }
    if (error == 0) return true;
    progress.conditions = conditionsOfOpeningError(error);
    // A link there is refused (ELOOP, or ENOTDIR for a link to anything but a folder).
    struct stat info {};
    const bool link =
        ::fstatat(outputFolder_, folderName_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode);
    progress.reason = link ? named + " is a symbolic link, which is never followed"
                           : named + ": " + std::strerror(error);
    return false;
  }

  bool failed(DeviceProgress& progress) {
    const preview::WriteFailure& failure = *writer_->failure();
    progress.conditions =
        linuxWriteReport(failure.error, PrinterDeviceKind::File, kNoPrinterStatus).fault.conditions;
    progress.reason = failure.reason;
    return false;
  }

  int outputFolder_;
  std::string folderName_;
  std::string name_;
  int folder_ = -1;  // the printer's folder, once open
  int pins_;
  int pageLimit_;
  preview::FontBook fonts_;
  std::unique_ptr<preview::DocumentWriter> writer_;
  std::unique_ptr<escp::Interpreter> printer_;
};

}  // namespace

bool previewAvailable() { return true; }

std::unique_ptr<DeviceSink> openPreviewSink(int outputFolder, const std::string& folderName,
                                            const std::string& name, int pins, int pageLimit) {
  return std::make_unique<PreviewSink>(outputFolder, folderName, name, pins, pageLimit);
}

}  // namespace quill::printer_app
