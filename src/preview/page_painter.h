// Draws the marks of one page with cairo, in the page's own units (1/2160 in, y down from the
// top of the sheet): whoever owns the surface maps them to points or pixels. Glyphs are text in
// their cells, their styles drawn as the printer draws them; bit-image dots are round.
#pragma once

#include <cairo.h>

#include "escp/page.h"
#include "preview/font_book.h"

namespace quill::preview {

class PagePainter {
 public:
  explicit PagePainter(FontBook& fonts) : fonts_(fonts) {}

  // Draws the page's raster graphics and bit images, then its glyphs and underlines, as ink: the
  // surface's alpha (an A8 surface is the page's picture, 0 the paper's white, 255 black); the
  // paper itself is not painted, and what a style draws in white takes the ink away.
  void paint(cairo_t* cr, const escp::Page& page);

 private:
  FontBook& fonts_;
};

}  // namespace quill::preview
