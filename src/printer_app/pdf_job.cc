#include "printer_app/pdf_job.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "printer_app/bit_image_bands.h"
#include "printer_app/escp_driver.h"
#include "printer_app/job_printing.h"
#include "printer_app/pdf_document.h"
#include "printer_app/pdf_text_grid.h"
#include "printer_app/pdf_text_page.h"

namespace quill::printer_app {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::size_t kBlock = 64 * 1024;
constexpr int kHundredthsMmPerInch = 2540;

// One page drawn and printed as bands: from the printer's reset, the head's first column at
// the left margin, as wide as the carriage reaches.
bool printDrawnPage(PdfDocument& document, int page, pappl_job_t* job,
                    const pappl_pr_options_t& options, const JobWrite& write) {
  const EscpModel& model = modelOf(job);
  PageBits bits;
  std::string why;
  const auto canceled = [job] { return papplJobIsCanceled(job); };
  if (!document.draw(page, model.xDpi, model.yDpi, canceled, bits, why)) {
    if (canceled()) return false;
    papplJobSetMessage(job, "%s", why.c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
    return false;
  }
  const PaperSize paper = paperOf(options);
  std::vector<std::uint8_t> pending = {kEsc, '@'};
  const Bytes length = pageLengthBytes(paper, 6);
  pending.insert(pending.end(), length.begin(), length.end());
  const int first = options.media.left_margin * model.xDpi / kHundredthsMmPerInch;
  const int carriage = (paper.width > 10 * kHundredthsMmPerInch ? 136 : 80) * model.xDpi / 10;
  const int width = std::max(0, std::min(bits.width - first, carriage));
  // A row of the band writer holds at least firstColumn + width pixels; a page narrower than
  // the margin prints blank.
  std::vector<std::uint8_t> blank(static_cast<std::size_t>(bits.bytesPerRow) + 1, 0);
  BandWriter bands(model.bands, first, width);
  for (int y = 0; y < bits.height; ++y) {
    bands.addRow(width > 0 ? bits.row(y) : blank.data(), pending);
    if (pending.size() >= kBlock) {
      if (!write(pending)) return false;
      pending.clear();
    }
  }
  bands.endPage(pending);
  return write(pending);
}

bool printPdfDocument(pappl_job_t* job, pappl_device_t* device, void* context) {
  static_cast<void>(context);
  std::string why;
  const char* file = papplJobGetFilename(job);
  const std::unique_ptr<PdfDocument> document =
      PdfDocument::open(file ? file : "", PdfLimits{}, why);
  if (!document) {
    papplJobSetMessage(job, "%s", why.c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
    return false;
  }
  const Options options(
      papplJobCreatePrintOptions(job, static_cast<unsigned>(document->pages()), false));
  if (!options) return false;
  const TextSetup face = textSetupOf(job, *options);
  const EscpModel& model = modelOf(job);
  GridTarget target;
  target.paper = paperOf(*options);
  target.printableLeft = options->media.left_margin * 72.0 / kHundredthsMmPerInch;
  target.feedUnitsPerInch = model.pins == 9 ? 216 : 180;
  const int firstPage = std::max(1, static_cast<int>(options->first_page));
  const int lastPage =
      std::min(document->pages(),
               options->last_page > 0 ? static_cast<int>(options->last_page) : document->pages());
  const int copies = std::max(1, options->copies);
  const int pages = std::max(0, lastPage - firstPage + 1);
  papplJobSetImpressions(job, pages * copies);
  return printThroughJob(job, device, [&](const JobWrite& write) {
    for (int copy = 0; copy < copies; ++copy) {
      for (int page = firstPage; page <= lastPage; ++page) {
        if (papplJobIsCanceled(job)) return false;
        const GridReading reading = readTextGrid(document->marks(page), target);
        std::string notText = reading.why;
        if (reading.grid) {
          if (const std::optional<Bytes> bytes =
                  textPageBytes(*reading.grid, face, target.paper, &notText)) {
            if (copy == 0) {
              papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %d: text mode, %s.", page,
                          reading.why.c_str());
            }
            if (!write(*bytes)) return false;
            papplJobSetImpressionsCompleted(job, 1);
            continue;
          }
        }
        if (copy == 0) {
          papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %d: graphics, because %s.", page,
                      notText.c_str());
        }
        if (!printDrawnPage(*document, page, job, *options, write)) return false;
        papplJobSetImpressionsCompleted(job, 1);
      }
    }
    return true;
  });
}

}  // namespace

void addPdfFilter(pappl_system_t* system) {
  papplSystemAddMIMEFilter(system, "application/pdf", kRawFormat, printPdfDocument, nullptr);
}

}  // namespace quill::printer_app
