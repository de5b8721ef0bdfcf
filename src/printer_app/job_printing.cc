#include "printer_app/job_printing.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printer_app/job_run.h"
#include "printer_app/pappl_faults.h"
#include "printer_app/pappl_seam.h"
#include "printer_app/text_sniff.h"

namespace quill::printer_app {
namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Reads the whole document into the run, once for each copy, through `feed`.
template <typename Feed>
bool readEachCopy(JobRun& run, JobDocument& document, int copies, Feed feed) {
  std::vector<std::uint8_t> block(kBlock);
  for (int copy = 0; copy < copies; ++copy) {
    if (copy > 0) {
      if (const Status back = document.rewind(); !back) {
        return run.abort("The job's document cannot be read again: " + back.reason());
      }
    }
    for (;;) {
      const Result<std::size_t> got = document.read(block);
      if (!got) return run.abort("The job's document cannot be read: " + got.reason());
      if (*got == 0) break;
      if (!feed(copy, std::span<const std::uint8_t>(block.data(), *got))) return false;
    }
  }
  return true;
}

}  // namespace

bool printRawJob(JobRun& run) {
  if (run.settled()) return *run.settled();
  const Result<std::unique_ptr<JobDocument>> opened = run.job().openDocument();
  if (!opened) return run.abort(opened.reason());
  JobDocument& document = **opened;
  const int copies = run.job().options().copies;
  if (const std::optional<std::uint64_t> size = document.size()) {
    run.setTotal(*size * static_cast<std::uint64_t>(copies));
  }
  const bool read = readEachCopy(
      run, document, copies, [&](int, std::span<const std::uint8_t> b) { return run.write(b); });
  if (!read) return run.finish();
  run.countPages(copies);
  return run.finish();
}

bool printTextJob(JobRun& run) {
  if (run.settled()) return *run.settled();
  const TextSetup setup = textSetupOf(run.job());
  const Result<std::unique_ptr<JobDocument>> opened = run.job().openDocument();
  if (!opened) return run.abort(opened.reason());
  JobDocument& document = **opened;
  const int copies = run.job().options().copies;
  int started = -1;
  const bool read = readEachCopy(run, document, copies, [&](int copy, auto bytes) {
    if (copy != started) {
      if (started >= 0 && !run.endText()) return false;
      started = copy;
      if (!run.startText(setup)) return false;
    }
    return run.addText(bytes);
  });
  if (!read) return run.finish();
  // A copy of nothing is still a page fed out, as the empty document's first copy shows.
  for (int copy = started + 1; copy < copies; ++copy) {
    if (!run.startText(setup) || !run.endText()) return run.finish();
    started = copy;
  }
  if (started >= 0 && !run.endText()) return run.finish();
  return run.finish();
}

namespace {

// Raw: the job's bytes as they are, once for each copy.
bool printRaw(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  PapplJob seam(job, device, options, PapplPath::PrintFile);
  JobRun run(seam);
  return printRawJob(run);
}

bool printText(pappl_job_t* job, pappl_device_t* device) {
  PapplJob seam(job, device, nullptr);
  JobRun run(seam);
  return printTextJob(run);
}

}  // namespace

bool printUntypedJob(JobRun& run) {
  if (run.settled()) return *run.settled();
  // PAPPL types a document by its first 8 KiB; a long report of plain lines may hold its first
  // command far beyond that, so the spooled document is read whole before it is called text.
  bool text = false;
  {
    const Result<std::unique_ptr<JobDocument>> opened = run.job().openDocument();
    if (!opened) return run.abort(opened.reason());
    TextSniffer sniffer;
    std::vector<std::uint8_t> block(kBlock);
    while (sniffer.stillText()) {
      const Result<std::size_t> got = (*opened)->read(block);
      if (!got) return run.abort("The job's document cannot be read: " + got.reason());
      if (*got == 0) break;
      sniffer.feed({block.data(), *got});
    }
    text = sniffer.wholeText();
  }
  return text ? printTextJob(run) : printRawJob(run);
}

bool printUntypedDocument(pappl_job_t* job, pappl_device_t* device, void* context) {
  static_cast<void>(context);
  PapplJob seam(job, device, nullptr);
  JobRun run(seam);
  return printUntypedJob(run);
}

bool printTextDocument(pappl_job_t* job, pappl_device_t* device, void* context) {
  static_cast<void>(context);
  return printText(job, device);
}

namespace {

// A raster job in progress: PAPPL hands it over line by line between its start and end, the
// run kept meanwhile in the job's data pointer (pappl_faults.h).
struct RasterRun {
  PapplJob seam;
  JobRun run;
  RasterRun(pappl_job_t* job, pappl_device_t* device, pappl_pr_options_t* options)
      : seam(job, device, options, PapplPath::Raster), run(seam) {}
};

RasterRun* rasterOf(pappl_job_t* job) {
  const PapplJob probe(job, nullptr, nullptr);
  return static_cast<RasterRun*>(runInProgress(probe));
}

std::optional<bool> settledOf(pappl_job_t* job) {
  const PapplJob probe(job, nullptr, nullptr);
  return settledOutcome(probe);
}

// Ends the raster run after a step failed, freeing its device: PAPPL may not call the end-of-job
// callback after a failure. False, for the callback to return.
bool dropRaster(pappl_job_t* job) {
  delete rasterOf(job);
  return false;
}

RasterPage pageOf(const cups_page_header2_t& header) {
  return {static_cast<int>(header.HWResolution[0]),
          static_cast<int>(header.HWResolution[1]),
          static_cast<int>(header.cupsBitsPerPixel),
          header.cupsWidth,
          header.cupsHeight,
          header.cupsBytesPerLine};
}

bool rasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  auto raster = std::make_unique<RasterRun>(job, device, options);
  // A run that never held the device stops PAPPL's raster here: its later callbacks would find
  // the job's data another run of the job may hold.
  if (!raster->run.held()) return false;
  if (raster->run.settled()) return *raster->run.settled();
  RasterRun* running = raster.release();
  running->seam.setData(running);
  return running->run.startRaster() || dropRaster(job);
}

bool rasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page) {
  static_cast<void>(device);
  static_cast<void>(page);
  RasterRun* raster = rasterOf(job);
  if (!raster) return settledOf(job).value_or(false);
  return raster->run.startPage(pageOf(options->header)) || dropRaster(job);
}

bool rasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned y, const unsigned char* line) {
  static_cast<void>(device);
  static_cast<void>(y);
  RasterRun* raster = rasterOf(job);
  if (!raster) return false;
  return raster->run.addLine({line, options->header.cupsBytesPerLine}) || dropRaster(job);
}

bool rasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page) {
  static_cast<void>(options);
  static_cast<void>(device);
  static_cast<void>(page);
  RasterRun* raster = rasterOf(job);
  if (!raster) return settledOf(job).value_or(false);
  return raster->run.endPage() || dropRaster(job);
}

bool rasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  static_cast<void>(options);
  static_cast<void>(device);
  if (const std::optional<bool> settled = settledOf(job)) return *settled;
  const std::unique_ptr<RasterRun> raster(rasterOf(job));
  if (!raster) return false;
  return raster->run.endRaster();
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
