#include "printer_app/job_run.h"

#include <algorithm>

#include "printer_app/device_schemes.h"
#include "printer_app/job_outcome.h"
#include "printer_app/pappl_faults.h"

namespace quill::printer_app {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
// Bytes gathered before they go to the device: few writes, and a cancel heard between them.
constexpr std::size_t kBlock = 64 * 1024;
constexpr int kHundredthsMmPerInch = 2540;

const EscpModel& modelOf(const JobSeam& job) {
  const EscpModel* model = modelNamed(job.driverName());
  return model ? *model : kEscpModels[0];
}

// "42-report": a name for the job's own file on a device that keeps one per job.
std::string jobFileName(const JobSeam& job) {
  std::string name = std::to_string(job.id()) + "-";
  for (const char c : job.name()) {
    if (name.size() >= 64) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  return name;
}

}  // namespace

JobRun::JobRun(JobSeam& job)
    : job_(job),
      model_(modelOf(job)),
      device_(job.holdDevice(jobFileName(job), model_.pins)),
      held_(!device_->progress().canceled),
      // Read only once the device is held: an earlier run of the job settles it under the hold.
      settled_(held_ ? settledOutcome(job) : std::nullopt) {
  device_->setCancelCheck([this] { return job_.isCanceled() || job_.serverStopping(); });
  // A cancel or the server's stop gave up the wait for the device: the run ends at once as
  // they end it, leaving the job's data, which another run of the job may hold, untouched.
  if (!held_) settled_ = broken() || canceled_;
}

JobRun::~JobRun() {
  if (!ok_) device_->abandon();
  if (!settled_) settleOutcome(job_, ok_);
}

bool JobRun::stopped() const { return failed_ || canceled_ || aborted_ || settled_; }

bool JobRun::write(std::span<const std::uint8_t> bytes) {
  if (stopped()) return false;
  if (job_.isCanceled()) {
    canceled_ = true;
    return false;
  }
  // On record before the write, so that a stop of the server within it is not taken for
  // nothing printed.
  job_.recordOffered(device_->progress().taken + bytes.size());
  if (!device_->write(bytes)) return broken();
  job_.recordSent(device_->progress().taken, false);
  return true;
}

bool JobRun::broken() {
  if (device_->progress().canceled && job_.isCanceled()) {
    canceled_ = true;
    return false;
  }
  return failed();
}

bool JobRun::drain() {
  const bool ok = write(pending_);
  pending_.clear();
  return ok;
}

bool JobRun::failed() {
  failed_ = true;
  const DeviceProgress& progress = device_->progress();
  const std::string message = failureMessage(
      progress.conditions, progress.canceled ? "the server is stopping" : progress.reason,
      progress.acknowledged, total_);
  job_.setMessage(message);
  job_.log(LogLevel::Error, message);
  job_.setPrinterReasons(reasonsOfFailure(progress.conditions), PAPPL_PREASON_NONE);
  return false;
}

bool JobRun::abort(const std::string& reason) {
  if (stopped()) return false;
  aborted_ = true;
  device_->abandon();
  return refuseJob(job_, reason);
}

bool JobRun::finish() {
  if (settled_) return *settled_;
  if (canceled_ || (!failed_ && !aborted_ && job_.isCanceled())) {
    canceled_ = true;
    return true;
  }
  if (failed_ || aborted_) return false;
  if (!pending_.empty() && !drain()) return finish();
  if (!device_->finish()) return broken() || canceled_;
  ok_ = true;
  job_.recordSent(device_->progress().taken, true);
  job_.setImpressions(pagesDone_);
  job_.addImpressionsCompleted(pagesDone_);
  for (const std::string& note : device_->progress().notes) job_.log(LogLevel::Warn, note);
  job_.setPrinterReasons(PAPPL_PREASON_NONE, kDeviceReasons);
  return true;
}

std::uint64_t JobRun::bytesTaken() const { return device_->progress().taken; }

bool JobRun::startRaster() {
  if (stopped()) return settled_.value_or(false);
  rasterStarted_ = true;
  // The page length at 1/6 in lines (ESC @ sets that spacing), so that each page's form feed
  // lands on the next page's top.
  pending_ = {kEsc, '@'};
  const std::vector<std::uint8_t> length = pageLengthBytes(job_.options().paper, 6);
  pending_.insert(pending_.end(), length.begin(), length.end());
  return drain();
}

bool JobRun::startPage(const RasterPage& page) {
  if (stopped()) return settled_.value_or(false);
  if (bands_) return abort("The raster starts a page before the last one ended");
  if (page.xDpi != model_.xDpi || page.yDpi != model_.yDpi || page.bitsPerPixel != 1) {
    return abort("The raster is " + std::to_string(page.xDpi) + "x" + std::to_string(page.yDpi) +
                 " dpi at " + std::to_string(page.bitsPerPixel) + " bits; this printer prints " +
                 std::to_string(model_.xDpi) + "x" + std::to_string(model_.yDpi) + " dpi at 1 bit");
  }
  if (page.width == 0 || page.height == 0 || page.bytesPerLine < (page.width + 7) / 8) {
    return abort("The raster's page header is not a page: " + std::to_string(page.width) + "x" +
                 std::to_string(page.height) + " pixels in " + std::to_string(page.bytesPerLine) +
                 " bytes a line");
  }
  // The raster covers the whole sheet; the head's first column stands at the left margin, and
  // it reaches 8 in across (13.6 in on a wide carriage).
  const JobOptions& options = job_.options();
  const int first = options.leftMargin * model_.xDpi / kHundredthsMmPerInch;
  const int paperWidth = static_cast<int>(static_cast<long>(options.paper.width) *
                                          escp::kUnitsPerInch / kHundredthsMmPerInch);
  const int carriage = escp::carriageFor(paperWidth) * model_.xDpi / escp::kUnitsPerInch;
  const int width = std::min(static_cast<int>(page.width) - first, carriage);
  bands_.emplace(model_.bands, std::min(first, static_cast<int>(page.width)), std::max(0, width));
  page_ = page;
  lines_ = 0;
  return true;
}

bool JobRun::addLine(std::span<const std::uint8_t> line) {
  if (stopped()) return false;
  if (!bands_) return abort("The raster sends a line outside any page");
  if (line.size() < page_.bytesPerLine) {
    return abort("Line " + std::to_string(lines_ + 1) + " of page " +
                 std::to_string(pagesDone_ + 1) + " is " + std::to_string(line.size()) +
                 " of its " + std::to_string(page_.bytesPerLine) + " bytes");
  }
  // Lines past the header's height are not the page's: the header said where it ends.
  if (lines_ >= page_.height) return true;
  ++lines_;
  bands_->addRow(line.data(), pending_);
  return pending_.size() < kBlock || drain();
}

bool JobRun::endPage() {
  if (stopped()) return settled_.value_or(false);
  if (!bands_) return abort("The raster ends a page it never started");
  if (lines_ < page_.height) {
    return abort("The raster ends early: page " + std::to_string(pagesDone_ + 1) + " has " +
                 std::to_string(lines_) + " of its " + std::to_string(page_.height) + " lines");
  }
  bands_->endPage(pending_);
  bands_.reset();
  if (!drain()) return false;
  ++pagesDone_;
  return true;
}

bool JobRun::endRaster() {
  if (!stopped() && bands_) {
    return abort("The raster ends early: page " + std::to_string(pagesDone_ + 1) + " has " +
                 std::to_string(lines_) + " of its " + std::to_string(page_.height) + " lines");
  }
  if (!stopped() && pagesDone_ == 0) return abort("The raster ends before its first page");
  return finish();
}

bool JobRun::startText(const TextSetup& setup) {
  if (stopped()) return settled_.value_or(false);
  const PaperSize& paper = job_.options().paper;
  pending_ = {kEsc, '@'};
  const std::vector<std::uint8_t> entries = entryBytes(setupEntries(setup));
  pending_.insert(pending_.end(), entries.begin(), entries.end());
  // ESC C counts in lines of the spacing in force: after the spacing's own entry.
  const std::vector<std::uint8_t> length = pageLengthBytes(paper, setup.linesPerInch);
  pending_.insert(pending_.end(), length.begin(), length.end());
  const TextTable table = textTable(setup);
  pending_.insert(pending_.end(), table.select.begin(), table.select.end());
  text_.emplace(table.page);
  textPage_ = table.page;
  layout_.emplace(columnsFor(paper, setup.pitch), linesFor(paper, setup.linesPerInch));
  return true;
}

bool JobRun::addText(std::span<const std::uint8_t> utf8) {
  if (stopped() || !text_) return false;
  for (std::size_t at = 0; at < utf8.size(); at += kBlock) {
    const std::span<const std::uint8_t> block =
        utf8.subspan(at, std::min(kBlock, utf8.size() - at));
    converted_.resize(PrinterText::maxOutput(block.size()));
    const std::size_t n = text_->convert(block, converted_.data());
    layout_->add({converted_.data(), n}, pending_);
    if (pending_.size() >= kBlock && !drain()) return false;
  }
  return true;
}

bool JobRun::endText() {
  if (stopped() || !text_) return false;
  converted_.resize(1);
  const std::size_t n = text_->finish(converted_.data());
  layout_->add({converted_.data(), n}, pending_);
  layout_->finish(pending_);
  const int pages = layout_->pagesEnded();
  // What the table lacks is said once, as the first copy found it.
  if (textCopies_++ == 0 && text_->lacking() > 0) {
    job_.log(LogLevel::Warn, lackingWarning(text_->lacking(), textPage_) + ", the first on line " +
                                 std::to_string(text_->firstLackingLine()) + ".");
  }
  text_.reset();
  layout_.reset();
  if (!drain()) return false;
  pagesDone_ += pages;
  return true;
}

bool refuseJob(JobSeam& job, const std::string& reason) {
  job.setMessage(reason);
  job.log(LogLevel::Error, reason);
  return false;
}

TextSetup textSetupOf(JobSeam& job) {
  const JobOptions& options = job.options();
  std::vector<std::string> ignored;
  const TextSetup setup = readTextSetup(options.vendor, options.draft, &ignored);
  for (const std::string& name : ignored) {
    job.log(LogLevel::Warn, "Unsupported value of " + name + " ignored.");
  }
  // The printer's text runs along the paper's feed only; PAPPL offers every orientation to
  // every format, and turns only the images it renders itself.
  if (!options.orientation.empty()) {
    job.log(LogLevel::Warn,
            "orientation-requested=" + options.orientation + " ignored: text prints portrait.");
  }
  return setup;
}

}  // namespace quill::printer_app
