#include "printer_app/pdf_job.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "printer_app/escp_driver.h"
#include "printer_app/pappl_seam.h"
#include "printer_app/pdf_text_grid.h"
#include "printer_app/pdf_text_page.h"

namespace quill::printer_app {
namespace {

constexpr int kHundredthsMmPerInch = 2540;

// One page drawn and printed as bands, from the printer's reset. False once the run stopped.
bool printDrawnPage(JobRun& run, PdfDocument& document, int page) {
  JobSeam& job = run.job();
  const EscpModel& model = run.model();
  const PaperSize& paper = job.options().paper;
  Result<PageBits> drawn = document.draw(
      page, model.xDpi, model.yDpi, [&job] { return job.isCanceled(); },
      paper.width * 72.0 / kHundredthsMmPerInch, paper.length * 72.0 / kHundredthsMmPerInch);
  if (!drawn) return job.isCanceled() ? false : run.abort(drawn.reason());
  const PageBits& bits = *drawn;
  if (!bits.fitted.empty()) {
    job.log(LogLevel::Info,
            "Page " + std::to_string(page) + ": " + bits.fitted + " to fit the paper.");
  }
  RasterPage raster{model.xDpi,
                    model.yDpi,
                    1,
                    static_cast<unsigned>(bits.width),
                    static_cast<unsigned>(bits.height),
                    static_cast<unsigned>(bits.bytesPerRow)};
  if (!run.startRaster() || !run.startPage(raster)) return false;
  for (int y = 0; y < bits.height; ++y) {
    if (!run.addLine({bits.row(y), static_cast<std::size_t>(bits.bytesPerRow)})) return false;
  }
  return run.endPage();
}

PageRange pageRangeOf(pappl_job_t* job) {
  PageRange range;
  ipp_attribute_t* ranges = papplJobGetAttribute(job, "page-ranges");
  if (ranges && ippGetValueTag(ranges) == IPP_TAG_RANGE && ippGetCount(ranges) > 0) {
    int upper = 0;
    range.first = ippGetRange(ranges, 0, &upper);
    range.last = upper;
  }
  return range;
}

bool printPdfDocument(pappl_job_t* job, pappl_device_t* device, void* context) {
  static_cast<void>(context);
  PapplJob seam(job, device, nullptr);
  JobRun run(seam);
  const char* file = papplJobGetFilename(job);
  return printPdfJob(run, file ? file : "", pageRangeOf(job));
}

}  // namespace

bool printPdfJob(JobRun& run, const std::string& path, PageRange range, const PdfLimits& limits) {
  if (run.settled()) return *run.settled();
  JobSeam& job = run.job();
  Result<std::unique_ptr<PdfDocument>> opened = PdfDocument::open(path, limits);
  if (!opened) return run.abort(opened.reason());
  PdfDocument* document = opened->get();
  const TextSetup face = textSetupOf(job);
  const JobOptions& options = job.options();
  GridTarget target;
  target.paper = options.paper;
  target.printableLeft = options.leftMargin * 72.0 / kHundredthsMmPerInch;
  target.feedUnitsPerInch = run.model().pins == 9 ? 216 : 180;
  const int first = std::max(1, range.first);
  const int last = range.last > 0 ? std::min(range.last, document->pages()) : document->pages();
  for (int copy = 0; copy < std::max(1, options.copies); ++copy) {
    for (int page = first; page <= last; ++page) {
      if (job.isCanceled()) return run.finish();
      const GridReading reading =
          readTextGrid(document->marks(page, [&job] { return job.isCanceled(); }), target);
      if (job.isCanceled()) return run.finish();
      std::string notText = reading.why;
      if (reading.grid) {
        const Result<Bytes> bytes = textPageBytes(*reading.grid, face, target.paper);
        if (bytes) {
          if (copy == 0) {
            job.log(LogLevel::Info,
                    "Page " + std::to_string(page) + ": text mode, " + reading.why + ".");
          }
          if (!run.write(*bytes)) return run.finish();
          run.countPages(1);
          continue;
        }
        notText = bytes.reason();
      }
      if (copy == 0) {
        job.log(LogLevel::Info,
                "Page " + std::to_string(page) + ": graphics, because " + notText + ".");
      }
      if (!printDrawnPage(run, *document, page)) return run.finish();
    }
  }
  return run.finish();
}

void addPdfFilter(pappl_system_t* system) {
  papplSystemAddMIMEFilter(system, "application/pdf", kRawFormat, printPdfDocument, nullptr);
}

}  // namespace quill::printer_app
