#include "printer_app/pdf_job.h"

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printer_app/escp_driver.h"
#include "printer_app/pappl_seam.h"
#include "printer_app/pdf_text_grid.h"
#include "printer_app/pdf_text_page.h"

namespace quill::printer_app {
namespace {

constexpr int kHundredthsMmPerInch = 2540;

// Page `page` drawn on `document` at the printer's resolution, made to fit the job's paper.
Result<PageBits> drawPage(PdfDocument& document, JobRun& run, int page) {
  JobSeam& job = run.job();
  const EscpModel& model = run.model();
  const PaperSize& paper = job.options().paper;
  return document.draw(
      page, model.xDpi, model.yDpi, [&job] { return job.isCanceled(); },
      paper.width * 72.0 / kHundredthsMmPerInch, paper.length * 72.0 / kHundredthsMmPerInch);
}

// A page drawn, printed as bands from the printer's reset. False once the run stopped.
bool printDrawnPage(JobRun& run, int page, const Result<PageBits>& drawn) {
  JobSeam& job = run.job();
  if (!drawn) return job.isCanceled() ? false : run.abort(drawn.reason());
  const PageBits& bits = *drawn;
  if (!bits.fitted.empty()) {
    job.log(LogLevel::Info,
            "Page " + std::to_string(page) + ": " + bits.fitted + " to fit the paper.");
  }
  const EscpModel& model = run.model();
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

// How a page prints: its text-mode bytes, or drawn, and why.
struct PageChoice {
  std::optional<Bytes> text;
  std::string why;
};

// The pages of one job's document on its run.
class PdfPages {
 public:
  PdfPages(JobRun& run, PdfDocument& document, const std::string& path, const PdfLimits& limits)
      : run_(run),
        document_(document),
        path_(path),
        limits_(limits),
        face_(textSetupOf(run.job())) {
    const JobOptions& options = run.job().options();
    target_.paper = options.paper;
    target_.printableLeft = options.leftMargin * 72.0 / kHundredthsMmPerInch;
    target_.feedUnitsPerInch = run.model().pins == 9 ? 216 : 180;
  }

  PageChoice choose(int page, bool log) {
    JobSeam& job = run_.job();
    const GridReading reading =
        readTextGrid(document_.marks(page, [&job] { return job.isCanceled(); }), target_);
    PageChoice choice{std::nullopt, reading.why};
    if (reading.grid) {
      Result<Bytes> bytes = textPageBytes(*reading.grid, face_, target_.paper);
      if (bytes) {
        choice.text = std::move(*bytes);
      } else {
        choice.why = bytes.reason();
      }
    }
    if (log) {
      job.log(LogLevel::Info, "Page " + std::to_string(page) +
                                  (choice.text ? ": text mode, " : ": graphics, because ") +
                                  choice.why + ".");
    }
    return choice;
  }

  // Prints the page as chosen; false once the run stopped.
  bool print(int page, const PageChoice& choice) {
    if (!choice.text) return printDrawnPage(run_, page, drawPage(document_, run_, page));
    if (!run_.write(*choice.text)) return false;
    run_.countPages(1);
    return true;
  }

  // Two pages drawn at once, the second on a document of its own in a thread of its own, so
  // that pages of graphics take half the time to draw; printed in turn. False once the run
  // stopped.
  bool printDrawnPair(int page) {
    if (!second_) {
      Result<std::unique_ptr<PdfDocument>> opened = PdfDocument::open(path_, limits_);
      if (!opened) return print(page, {}) && print(page + 1, {});
      second_ = std::move(*opened);
    }
    std::future<Result<PageBits>> next =
        std::async(std::launch::async, [this, page] { return drawPage(*second_, run_, page + 1); });
    const Result<PageBits> drawn = drawPage(document_, run_, page);
    const Result<PageBits> nextDrawn = next.get();
    return printDrawnPage(run_, page, drawn) && printDrawnPage(run_, page + 1, nextDrawn);
  }

 private:
  JobRun& run_;
  PdfDocument& document_;
  const std::string& path_;
  const PdfLimits& limits_;
  const TextSetup face_;
  GridTarget target_;
  std::unique_ptr<PdfDocument> second_;
};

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
  // Another run of this job (PAPPL 1.3 may start one twice) that printed it has had its file
  // removed, and the file's name freed, once it let the device go: a run settled so never asks.
  if (run.settled()) return *run.settled();
  const char* file = papplJobGetFilename(job);
  return printPdfJob(run, file ? file : "", pageRangeOf(job));
}

}  // namespace

bool printPdfJob(JobRun& run, const std::string& path, PageRange range, const PdfLimits& limits) {
  if (run.settled()) return *run.settled();
  JobSeam& job = run.job();
  Result<std::unique_ptr<PdfDocument>> opened = PdfDocument::open(path, limits);
  if (!opened) return run.abort(opened.reason());
  PdfDocument& document = **opened;
  PdfPages pages(run, document, path, limits);
  const int first = std::max(1, range.first);
  const int last = range.last > 0 ? std::min(range.last, document.pages()) : document.pages();
  for (int copy = 0; copy < std::max(1, job.options().copies); ++copy) {
    for (int page = first; page <= last;) {
      if (job.isCanceled()) return run.finish();
      const PageChoice choice = pages.choose(page, copy == 0);
      if (job.isCanceled()) return run.finish();
      // A page drawn and the next drawn too: both at once.
      if (!choice.text && page < last) {
        const PageChoice next = pages.choose(page + 1, copy == 0);
        if (job.isCanceled()) return run.finish();
        const bool printed = next.text ? pages.print(page, choice) && pages.print(page + 1, next)
                                       : pages.printDrawnPair(page);
        if (!printed) return run.finish();
        page += 2;
        continue;
      }
      if (!pages.print(page, choice)) return run.finish();
      ++page;
    }
  }
  return run.finish();
}

void addPdfFilter(pappl_system_t* system) {
  papplSystemAddMIMEFilter(system, "application/pdf", kRawFormat, printPdfDocument, nullptr);
}

}  // namespace quill::printer_app
