#include "destinations/preview_printer_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "destinations/device_printer_linux.h"
#include "destinations/preview_library_linux.h"
#include "destinations/waits_posix.h"
#include "platform/emergency_restore.h"
#include "platform/preview_files.h"

namespace quill {
namespace {

// Bytes of single-byte writes gathered before they go to the spool in one write.
constexpr std::size_t kSpoolBuffer = 1 << 16;

// Calls `each` with every line of the text that is not empty.
template <typename Each>
void forEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (end > 0) each(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// A file no other program can open: O_TMPFILE leaves it without a name from the start.
int makeSpool(int& error) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == ENOENT)) {
    std::string name = folder + "/quillmnu-spool-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  error = fd < 0 ? errno : 0;
  return fd;
}

// For the module, which knows nothing of signals.
int heardStop() { return stopHeard() ? 1 : 0; }

class PreviewPrinter : public PrinterBackend {
 public:
  PreviewPrinter(const QuillPreviewModule& module, std::string path, QuillPreviewSettings settings,
                 int spool)
      : module_(module), path_(std::move(path)), settings_(settings), spool_(spool) {}
  ~PreviewPrinter() override { ::close(spool_); }

  int descriptor() const override { return spool_; }

  WriteResult writeByte(std::uint8_t byte) override {
    pending_.push_back(byte);
    return pending_.size() >= kSpoolBuffer ? flush() : WriteResult::accepted();
  }

  BlockResult writeBlock(std::span<const std::uint8_t> bytes) override {
    const WriteResult flushed = flush();
    if (flushed.outcome != WriteResult::Outcome::Accepted) return {flushed, 0};
    const std::size_t taken = append(bytes);
    if (taken < bytes.size()) return {failed(errno), taken};
    return {WriteResult::accepted(), taken};
  }

  WriteResult endCommand() override {
    const WriteResult flushed = flush();
    if (flushed.outcome != WriteResult::Outcome::Accepted) return flushed;
    QuillPreviewReport report{};
    {
      // A signal that ends the program is only flagged while the render runs: the render hears
      // it between pages, drops its temporary files and leaves the old file as it was; then the
      // program ends by that signal, as after any destination's wait.
      const emergency::StopDeferral deferral;
      module_.render(spool_, path_.c_str(), &settings_, firstPageToWrite_, &heardStop, &report);
    }
    if (report.stopped != 0 || emergency::pendingStop() != 0) emergency::endByStopSignal();
    warn(report.warnings);
    if (report.error != 0) {
      WriteResult result =
          linuxWriteReport(report.error, PrinterDeviceKind::File, kNoPrinterStatus);
      // A file that could not be written is no refusal of the bytes: the command failed.
      if (result.outcome == WriteResult::Outcome::Refused) {
        result = WriteResult::deviceError(kOtherError, report.error);
      }
      result.fault.reason = report.reason;
      return result;
    }
    // The pages ejected are drawn for good; the next render draws from the page in progress.
    if (settings_.format == kQuillPreviewPng) firstPageToWrite_ = report.finishedPages + 1;
    return WriteResult::accepted();
  }

 private:
  // Bytes into the spool, as many as it takes; the count taken.
  std::size_t append(std::span<const std::uint8_t> bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size()) {
      const ssize_t n = ::write(spool_, bytes.data() + taken, bytes.size() - taken);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        break;
      }
      taken += static_cast<std::size_t>(n);
    }
    return taken;
  }

  WriteResult flush() {
    if (pending_.empty()) return WriteResult::accepted();
    const std::size_t taken = append(pending_);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
    if (!pending_.empty()) return failed(errno);
    return WriteResult::accepted();
  }

  WriteResult failed(int error) {
    WriteResult result = linuxWriteReport(error, PrinterDeviceKind::File, kNoPrinterStatus);
    if (result.outcome == WriteResult::Outcome::Refused) {
      result = WriteResult::deviceError(kOtherError, error);
    }
    result.fault.reason = std::string("the preview's spool: ") + std::strerror(error);
    return result;
  }

  // Each line once a run: every render reads the whole run again and finds the same.
  void warn(const char* text) {
    forEachLine(text, [this](std::string_view line) {
      if (told_.emplace(line).second) noteWarning(line);
    });
  }

  const QuillPreviewModule& module_;
  std::string path_;
  QuillPreviewSettings settings_;
  int spool_;
  std::vector<std::uint8_t> pending_;
  int firstPageToWrite_ = 1;
  std::set<std::string> told_;
};

// Whether a new file can be made in the path's folder: the reason when not.
std::string unwritableFolder(const std::string& path, int& error) {
  const std::string folder = previewFolderOf(path);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    error = errno;
    return folder + ": " + std::strerror(error);
  }
  if (!S_ISDIR(info.st_mode)) {
    error = ENOTDIR;
    return folder + ": " + std::strerror(error);
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = errno;
    return folder + ": " + std::strerror(error);
  }
  error = 0;
  return {};
}

}  // namespace

BackendOpening openPreviewPrinter(const std::string& path, int dpi, int pins, int topMils) {
  PreviewModuleMissing missing;
  const QuillPreviewModule* module = loadPreviewModule(missing);
  if (module == nullptr) {
    return BackendOpening::failed({0, missing.error, missing.why, FaultCause::NoLibrary});
  }
  int error = 0;
  const std::string folder = unwritableFolder(path, error);
  if (!folder.empty()) {
    return BackendOpening::failed({conditionsOfOpeningError(error), error, folder});
  }
  const int spool = makeSpool(error);
  if (spool < 0) {
    return BackendOpening::failed({conditionsOfOpeningError(error), error,
                                   std::string("the preview's spool: ") + std::strerror(error)});
  }
  const bool png = previewFormatOf(path) == PreviewFormat::Png;
  return BackendOpening::opened(std::make_unique<PreviewPrinter>(
      *module, path,
      QuillPreviewSettings{png ? kQuillPreviewPng : kQuillPreviewPdf, dpi, pins,
                           std::max(topMils, 0)},
      spool));
}

DestinationCheck checkPreviewPrinter(const std::string& path, int dpi, int pins, int topMils) {
  DestinationCheck check;
  const bool png = previewFormatOf(path) == PreviewFormat::Png;
  check.facts.push_back({"kind", "preview: the pages as the printer would print them"});
  check.facts.push_back(
      {"file", png ? path + " (page 2 in " + previewPagePath(path, 2) + ", ...)" : path});
  check.facts.push_back(
      {"format", png ? "PNG, " + std::to_string(dpi > 0 ? dpi : kPreviewDefaultDpi) +
                           " dots per inch, one image a page" +
                           (dpi > 0 ? ""
                                    : " (?dpi=N for another, " + std::to_string(kPreviewMinDpi) +
                                          " to " + std::to_string(kPreviewMaxDpi) + ")")
                     : "PDF"});
  check.facts.push_back(
      {"printer", pins == 9 ? "9-pin: feeds in 1/216 in, 8-dot bit images, draft and NLQ Roman "
                              "and Sans Serif"
                            : std::string("24-pin: feeds in 1/180 in, 24- and 48-dot bit images, "
                                          "ESC/P 2 raster graphics") +
                                  (pins == 0 ? " (?pins=9 for a 9-pin printer)" : "")});
  char top[32];
  std::snprintf(top, sizeof top, "%d.%03d in", std::max(topMils, 0) / 1000,
                std::max(topMils, 0) % 1000);
  check.facts.push_back({"top of form", std::string(top) + " below the sheet's top edge" +
                                            (topMils < 0 ? " (?top=INCHES for another)" : "")});
  PreviewModuleMissing missing;
  const QuillPreviewModule* module = loadPreviewModule(missing);
  if (module == nullptr) {
    check.fault = {0, missing.error, missing.why, FaultCause::NoLibrary};
    return check;
  }
  std::string fonts(module->describeFonts(nullptr, 0), '\0');
  fonts.resize(module->describeFonts(fonts.data(), fonts.size()) - 1);
  forEachLine(fonts, [&check](std::string_view line) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return;
    check.facts.push_back(
        {"font " + std::string(line.substr(0, colon)), std::string(line.substr(colon + 2))});
  });
  int error = 0;
  const std::string folder = unwritableFolder(path, error);
  if (!folder.empty()) {
    check.fault = {conditionsOfOpeningError(error), error, folder};
    return check;
  }
  check.ready = true;
  return check;
}

}  // namespace quill
