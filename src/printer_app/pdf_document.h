// A PDF document read with poppler, a page at a time: the marks of a page for the choice of
// text mode (pdf_marks.h), and the page drawn in 1-bit rows at the printer's resolution for its
// bit-image bands. Its bounds come first: a file that is no PDF, one that needs a password or
// forbids printing, and one of too many pages, or pages too large to draw, is refused with the
// reason. Memory holds one page at a time, whatever the document's length. A document is used
// by one thread at a time; documents in different threads do not meet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "printer_app/pdf_marks.h"
#include "printer_app/result.h"

class PDFDoc;
class SplashOutputDev;

namespace quill::printer_app {

struct PdfLimits {
  int mostPages = 10000;
  double mostSide = 200 * 72.0;          // points: PDF's own bound on a page's side
  std::int64_t mostPixels = 64'000'000;  // of one page drawn
  int mostSecondsPerPage = 120;          // drawing or reading one page
};

// One page drawn: `height` rows of `bytesPerRow`, 1 bit a pixel, the first pixel in the high
// bit, 1 for black.
struct PageBits {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  std::vector<std::uint8_t> bits;
  // How the page was made to fit the paper ("turned a quarter and scaled to 77%"), or empty.
  std::string fitted;
  const std::uint8_t* row(int y) const {
    return bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bytesPerRow);
  }
};

class PdfDocument {
 public:
  // The document of the file, or why it cannot be printed.
  static Result<std::unique_ptr<PdfDocument>> open(const std::string& path,
                                                   const PdfLimits& limits);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  int pages() const { return pages_; }

  // The marks of page `page` (from 1), as it stands on its sheet once turned as it says; one
  // whose reading `stop` broke off must be drawn.
  PdfPageMarks marks(int page, const std::function<bool()>& stop = {});

  // Page `page` drawn at the resolution, or why not: it is too large or cannot be drawn, or
  // `stop` said to stop while it was drawn. With a paper (its width and
  // length in points), a page larger than it is made to fit: a landscape page on portrait
  // paper is turned a quarter, then the page scaled down to the paper, as print-scaling=auto
  // asks; a page no larger prints at its own size.
  Result<PageBits> draw(int page, int xDpi, int yDpi, const std::function<bool()>& stop = {},
                        double paperWidth = 0, double paperLength = 0);

 private:
  PdfDocument(std::unique_ptr<PDFDoc> doc, const PdfLimits& limits);

  struct FontCharacters;

  std::unique_ptr<PDFDoc> doc_;
  std::unique_ptr<FontCharacters> fonts_;
  std::unique_ptr<SplashOutputDev> drawing_;
  PdfLimits limits_;
  int pages_ = 0;
};

// Ordered dither of 8-bit gray (0 black) into 1-bit black rows: full black and full white
// stay as they are, grays become patterns; `bits`, of (width + 7) / 8 bytes, starts cleared.
// Pure.
void ditherRow(const std::uint8_t* gray, int width, int y, std::uint8_t* bits);

}  // namespace quill::printer_app
