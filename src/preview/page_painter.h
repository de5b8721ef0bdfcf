// Draws the marks of one page with cairo, in the page's own units (1/2160 in, y down from the
// top of the sheet): whoever owns the surface maps them to points or pixels. Glyphs are text in
// their cells, their styles drawn as the printer draws them; bit-image dots are round.
#pragma once

#include <cairo.h>

#include "escp/page.h"
#include "preview/font_book.h"

namespace quill::preview {

// Where a glyph's letter stands: its cell across, its em down, its baseline, in page units.
struct GlyphBox {
  double cell = 0;      // the letter's width: the pitch's, condensed or doubled
  double em = 0;        // the letter's height, doubled for double height, smaller for scripts
  double baseline = 0;  // from the top of the sheet
};
GlyphBox glyphBox(const escp::Glyph& glyph);

// The printer's pin: every dot of a bit image is this wide, whatever the density (the 24-pin
// model's dot, 1/120 in).
inline constexpr double kDotDiameter = escp::kUnitsPerInch / 120.0;

class PagePainter {
 public:
  explicit PagePainter(FontBook& fonts) : fonts_(fonts) {}

  // Draws the page's glyphs and bit images in black, in the order printed; the paper itself is
  // not painted.
  void paint(cairo_t* cr, const escp::Page& page);

 private:
  void paintImages(cairo_t* cr, const escp::Page& page);
  void paintGlyphs(cairo_t* cr, const escp::Page& page);

  FontBook& fonts_;
};

}  // namespace quill::preview
