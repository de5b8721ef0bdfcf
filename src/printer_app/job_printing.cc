#include "printer_app/job_printing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printer/printer_text.h"
#include "printer_app/bit_image_bands.h"
#include "printer_app/device_schemes.h"
#include "printer_app/escp_models.h"
#include "printer_app/job_ledger.h"
#include "printer_app/job_outcome.h"
#include "printer_app/job_setup.h"
#include "printer_app/text_layout.h"
#include "printer_app/text_sniff.h"

namespace quill::printer_app {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::size_t kBlock = 64 * 1024;
constexpr int kHundredthsMmPerInch = 2540;

const EscpModel& modelOf(pappl_job_t* job) {
  const char* driver = papplPrinterGetDriverName(papplJobGetPrinter(job));
  const EscpModel* model = modelNamed(driver ? driver : "");
  return model ? *model : kEscpModels[0];
}

struct OptionsDeleter {
  void operator()(pappl_pr_options_t* options) const { papplJobDeletePrintOptions(options); }
};
using Options = std::unique_ptr<pappl_pr_options_t, OptionsDeleter>;
struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

PaperSize paperOf(const pappl_pr_options_t& options) {
  PaperSize paper;
  if (options.media.size_width > 0) paper.width = options.media.size_width;
  if (options.media.size_length > 0) paper.length = options.media.size_length;
  return paper;
}

// PAPPL 1.3 may start one job twice (two checks for work at once each start a run of the first
// pending job), the second run perhaps after the first has ended and removed the job's file. A
// job's data pointer, which PAPPL leaves to the driver, records how its run on the device ended;
// it is set while that run holds the device, and read by any later run once it holds the device
// in turn, which then sends nothing and ends the same way. The pointer lives and dies with the
// job itself, so a job of a printer made again, numbered from 1 again, is a job of its own.
struct Settled {
  bool ok;
};
const Settled kPrinted{true}, kNotPrinted{false};

std::optional<bool> settledOutcome(pappl_job_t* job) {
  const void* data = papplJobGetData(job);
  if (data == &kPrinted) return true;
  if (data == &kNotPrinted) return false;
  return std::nullopt;
}

// "42-report": a name for the job's own file on a device that keeps one per job.
std::string jobFileName(pappl_job_t* job) {
  std::string name = std::to_string(papplJobGetID(job)) + "-";
  const char* title = papplJobGetName(job);
  for (const char* c = title ? title : ""; *c && name.size() < 64; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                       (*c >= '0' && *c <= '9') || *c == '-' || *c == '_' || *c == '.';
    name += plain ? *c : '_';
  }
  return name;
}

// The bytes of one job on its way to the device, and the job's outcome: completed only when the
// device took every byte; on the first failure the job's message says why and how far it got,
// the printer's reasons say what the device reported, and nothing more is sent.
class JobWriter {
 public:
  JobWriter(pappl_job_t* job, pappl_device_t* device)
      : job_(job),
        device_(deviceUriOf(job), device, jobFileName(job), modelOf(job).pins),
        ledger_(papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)),
        settled_(settledOutcome(job)) {
    // The server's stop gives the job up as its cancel does: PAPPL would wait for the device.
    device_.setCancelCheck([job] {
      return papplJobIsCanceled(job) ||
             papplSystemIsShutdown(papplPrinterGetSystem(papplJobGetPrinter(job)));
    });
  }
  // Records the run's outcome in the job, still holding the device: a run broken off before
  // its end counts as not printed, so that another run of it sends nothing.
  ~JobWriter() {
    if (!settled_) papplJobSetData(job_, const_cast<Settled*>(ok_ ? &kPrinted : &kNotPrinted));
  }
  JobWriter(const JobWriter&) = delete;
  JobWriter& operator=(const JobWriter&) = delete;

  // Set when another run of PAPPL's processing of this job printed it already, or failed to.
  std::optional<bool> settled() const { return settled_; }

  bool write(std::span<const std::uint8_t> bytes) {
    if (failed_ || canceled_ || settled_) return false;
    if (papplJobIsCanceled(job_)) {
      canceled_ = true;
      return false;
    }
    if (!device_.write(bytes)) return broken();
    ledger_.record(device_.progress().taken);
    return true;
  }
  // Writes the pending bytes and empties them.
  bool drain(std::vector<std::uint8_t>& pending) {
    const bool ok = write(pending);
    pending.clear();
    return ok;
  }

  // The job's end on the device. A job canceled meanwhile is PAPPL's to settle.
  bool finish() {
    if (settled_) return *settled_;
    if (canceled_) return true;
    if (failed_) return false;
    if (!device_.finish()) return broken() || canceled_;
    ok_ = true;
    ledger_.record(device_.progress().taken, true);
    for (const std::string& note : device_.progress().notes) {
      papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "%s", note.c_str());
    }
    papplPrinterSetReasons(papplJobGetPrinter(job_), PAPPL_PREASON_NONE, kDeviceReasons);
    return true;
  }

  void setTotal(std::uint64_t total) { total_ = total; }

 private:
  static std::string deviceUriOf(pappl_job_t* job) {
    const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job));
    return uri ? uri : "";
  }

  // The device's write or finish failed, or the job's cancel ended it; false.
  bool broken() {
    if (device_.progress().canceled && papplJobIsCanceled(job_)) {
      canceled_ = true;
      return false;
    }
    fail();
    return false;
  }

  void fail() {
    failed_ = true;
    const DeviceProgress& progress = device_.progress();
    const std::string message = failureMessage(
        progress.conditions, progress.canceled ? "the server is stopping" : progress.reason,
        progress.acknowledged, total_);
    papplJobSetMessage(job_, "%s", message.c_str());
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplPrinterSetReasons(papplJobGetPrinter(job_), reasonsOfFailure(progress.conditions),
                           PAPPL_PREASON_NONE);
  }

  pappl_job_t* job_;
  DeviceJob device_;
  JobLedger ledger_;
  std::optional<bool> settled_;
  std::optional<std::uint64_t> total_;
  bool failed_ = false;
  bool canceled_ = false;
  bool ok_ = false;
};

// The job's document, or -1 with the job's message saying why.
int openJobFile(pappl_job_t* job) {
  const char* name = papplJobGetFilename(job);
  const int fd = name ? ::open(name, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) papplJobSetMessage(job, "The job's file cannot be read: %s", std::strerror(errno));
  return fd;
}

// Raw: the job's bytes as they are, once for each copy.
bool printRaw(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  JobWriter out(job, device);
  if (out.settled()) return *out.settled();
  const int fd = openJobFile(job);
  if (fd < 0) return false;
  struct stat info {};
  ::fstat(fd, &info);
  const int copies = std::max(1, options->copies);
  out.setTotal(static_cast<std::uint64_t>(info.st_size) * static_cast<std::uint64_t>(copies));
  papplJobSetImpressions(job, copies);
  std::vector<std::uint8_t> buffer(kBlock);
  bool ok = true;
  for (int copy = 0; ok && copy < copies; ++copy) {
    ::lseek(fd, 0, SEEK_SET);
    ssize_t got = 0;
    while (ok && (got = ::read(fd, buffer.data(), buffer.size())) > 0) {
      ok = out.write({buffer.data(), static_cast<std::size_t>(got)});
    }
    if (got < 0) ok = false;
  }
  ::close(fd);
  ok = out.finish() && ok;
  if (ok) papplJobSetImpressionsCompleted(job, copies);
  return ok;
}

}  // namespace

bool printUntypedDocument(pappl_job_t* job, pappl_device_t* device, void* context) {
  // PAPPL types a document by its first 8 KiB; a long report of plain lines may hold its first
  // command far beyond that, so the spooled document is read whole before it is called text.
  TextSniffer sniffer;
  if (const int fd = openJobFile(job); fd >= 0) {
    std::vector<std::uint8_t> block(kBlock);
    ssize_t got = 0;
    while (sniffer.stillText() && (got = ::read(fd, block.data(), block.size())) > 0) {
      sniffer.feed({block.data(), static_cast<std::size_t>(got)});
    }
    ::close(fd);
    if (got >= 0 && sniffer.wholeText()) return printTextDocument(job, device, context);
  }
  const Options options(papplJobCreatePrintOptions(job, 1, false));
  return options && printRaw(job, options.get(), device);
}

bool printTextDocument(pappl_job_t* job, pappl_device_t* device, void* context) {
  static_cast<void>(context);
  JobWriter out(job, device);
  if (out.settled()) return *out.settled();
  const Options options(papplJobCreatePrintOptions(job, 1, false));
  if (!options) return false;
  // PAPPL 1.3 looks a vendor attribute's printer default up among the job's own attributes,
  // where it never is: the printer's defaults (set over IPP, on the web page, or loaded from the
  // state file) are read here from its driver attributes.
  const std::unique_ptr<ipp_t, IppDeleter> defaults(
      papplPrinterGetDriverAttributes(papplJobGetPrinter(job)));
  const AttributeLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    const std::string key(name);
    if (const char* value = cupsGetOption(key.c_str(), options->num_vendor, options->vendor)) {
      return std::string(value);
    }
    ipp_attribute_t* byDefault =
        ippFindAttribute(defaults.get(), (key + "-default").c_str(), IPP_TAG_ZERO);
    if (!byDefault) return std::nullopt;
    char value[256];
    ippAttributeString(byDefault, value, sizeof value);
    return std::string(value);
  };
  std::vector<std::string> ignored;
  const TextSetup setup =
      readTextSetup(lookup, options->print_quality == IPP_QUALITY_DRAFT, &ignored);
  for (const std::string& name : ignored) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Unsupported value of %s ignored.", name.c_str());
  }
  // The printer's text runs along the paper's feed only; PAPPL offers every orientation to
  // every format, and turns only the images it renders itself.
  if (options->orientation_requested != IPP_ORIENT_PORTRAIT &&
      options->orientation_requested != IPP_ORIENT_NONE) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "orientation-requested=%s ignored: text prints portrait.",
                ippEnumString("orientation-requested", options->orientation_requested));
  }
  const PaperSize paper = paperOf(*options);
  std::vector<std::uint8_t> head = {kEsc, '@'};
  const std::vector<std::uint8_t> entries = entryBytes(setupEntries(setup));
  head.insert(head.end(), entries.begin(), entries.end());
  // ESC C counts in lines of the spacing in force: after the spacing's own entry.
  const std::vector<std::uint8_t> length = pageLengthBytes(paper, setup.linesPerInch);
  head.insert(head.end(), length.begin(), length.end());
  const TextTable table = textTable(setup);
  head.insert(head.end(), table.select.begin(), table.select.end());

  const int fd = openJobFile(job);
  if (fd < 0) return false;
  const int copies = std::max(1, options->copies);
  std::vector<std::uint8_t> in(kBlock), converted(PrinterText::maxOutput(kBlock)), pending;
  bool ok = true;
  int pages = 0;
  for (int copy = 0; ok && copy < copies; ++copy) {
    ::lseek(fd, 0, SEEK_SET);
    PrinterText text = table.converter();
    TextLayout layout(columnsFor(paper, setup.pitch), linesFor(paper, setup.linesPerInch));
    pending = head;
    ssize_t got = 0;
    while (ok && (got = ::read(fd, in.data(), in.size())) > 0) {
      const std::size_t n =
          text.convert({in.data(), static_cast<std::size_t>(got)}, converted.data());
      layout.add({converted.data(), n}, pending);
      ok = out.drain(pending);
    }
    if (got < 0) ok = false;
    const std::size_t n = text.finish(converted.data());
    layout.add({converted.data(), n}, pending);
    layout.finish(pending);
    ok = ok && out.drain(pending);
    pages = layout.pagesEnded();
    if (copy == 0) papplJobSetImpressions(job, pages * copies);
    if (copy == 0 && text.lacking() > 0) {
      papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s, the first on line %llu.",
                  lackingWarning(text.lacking(), table.page).c_str(),
                  static_cast<unsigned long long>(text.firstLackingLine()));
    }
  }
  ::close(fd);
  ok = out.finish() && ok;
  if (ok) papplJobSetImpressionsCompleted(job, pages * copies);
  return ok;
}

namespace {

// A raster job in progress: PAPPL hands it over line by line between its start and end.
struct RasterJob {
  const EscpModel* model = nullptr;
  JobWriter out;
  std::optional<BandWriter> bands;
  std::vector<std::uint8_t> pending;
  RasterJob(pappl_job_t* job, pappl_device_t* device) : out(job, device) {}
};

// The job's raster in progress, held in its data pointer between its start and its end (where
// its writer leaves the outcome in its place).
RasterJob* rasterJob(pappl_job_t* job) {
  if (settledOutcome(job)) return nullptr;
  return static_cast<RasterJob*>(papplJobGetData(job));
}

// Ends the raster job's hold on its device; false, for the callback that failed to return. PAPPL
// may not call the end-of-job callback after a failure, and the device must not stay held.
bool endRaster(pappl_job_t* job) {
  delete rasterJob(job);
  return false;
}

bool rasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  auto raster = std::make_unique<RasterJob>(job, device);
  if (raster->out.settled()) return *raster->out.settled();
  raster->model = &modelOf(job);
  // The page length at 1/6 in lines (ESC @ sets that spacing), so that each page's form feed
  // lands on the next page's top.
  raster->pending = {kEsc, '@'};
  const std::vector<std::uint8_t> length = pageLengthBytes(paperOf(*options), 6);
  raster->pending.insert(raster->pending.end(), length.begin(), length.end());
  papplJobSetData(job, raster.release());
  return rasterJob(job)->out.drain(rasterJob(job)->pending) || endRaster(job);
}

bool rasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page) {
  static_cast<void>(device);
  static_cast<void>(page);
  RasterJob* raster = rasterJob(job);
  if (!raster) return settledOutcome(job).value_or(false);
  const auto& header = options->header;
  const EscpModel& model = *raster->model;
  if (static_cast<int>(header.HWResolution[0]) != model.xDpi ||
      static_cast<int>(header.HWResolution[1]) != model.yDpi || header.cupsBitsPerPixel != 1) {
    papplJobSetMessage(job, "The raster is %ux%u dpi at %u bits; this printer prints %dx%d dpi",
                       header.HWResolution[0], header.HWResolution[1], header.cupsBitsPerPixel,
                       model.xDpi, model.yDpi);
    return false;
  }
  // The raster covers the whole sheet; the head's first column stands at the left margin, and
  // it reaches 8 in across (13.6 in on a wide carriage).
  const int first = options->media.left_margin * model.xDpi / kHundredthsMmPerInch;
  const int paperWidth = paperOf(*options).width;
  const int carriage = (paperWidth > 10 * kHundredthsMmPerInch ? 136 : 80) * model.xDpi / 10;
  const int width = std::min(static_cast<int>(header.cupsWidth) - first, carriage);
  raster->bands.emplace(model.bands, first, std::max(0, width));
  return true;
}

bool rasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned y, const unsigned char* line) {
  static_cast<void>(options);
  static_cast<void>(device);
  static_cast<void>(y);
  RasterJob* raster = rasterJob(job);
  if (!raster || !raster->bands) return false;
  raster->bands->addRow(line, raster->pending);
  if (raster->pending.size() < kBlock) return true;
  return raster->out.drain(raster->pending) || endRaster(job);
}

bool rasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page) {
  static_cast<void>(options);
  static_cast<void>(device);
  static_cast<void>(page);
  RasterJob* raster = rasterJob(job);
  if (!raster) return settledOutcome(job).value_or(false);
  if (!raster->bands) return false;
  raster->bands->endPage(raster->pending);
  raster->bands.reset();
  if (!raster->out.drain(raster->pending)) return endRaster(job);
  papplJobSetImpressionsCompleted(job, 1);
  return true;
}

bool rasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  static_cast<void>(options);
  static_cast<void>(device);
  if (const std::optional<bool> settled = settledOutcome(job)) return *settled;
  const std::unique_ptr<RasterJob> raster(rasterJob(job));
  return raster && raster->out.finish();
}

}  // namespace

void setPrintCallbacks(pappl_pr_driver_data_t& data) {
  data.printfile_cb = printRaw;
  data.rstartjob_cb = rasterStartJob;
  data.rstartpage_cb = rasterStartPage;
  data.rwriteline_cb = rasterWriteLine;
  data.rendpage_cb = rasterEndPage;
  data.rendjob_cb = rasterEndJob;
}

}  // namespace quill::printer_app
