// What a page of a PDF puts on paper, as the reader (pdf_document.h) finds it, for the choice
// between text mode and graphics (pdf_text_grid.h): its glyphs with their origins, fonts and
// styles, its straight rules, and why else it must be drawn. Positions are in points from the
// top left corner of the page, y growing down. Pure data.
#pragma once

#include <string>
#include <vector>

namespace quill::printer_app {

struct PdfFont {
  std::string name;
  bool bold = false;
  bool italic = false;
};

struct PdfGlyph {
  double x = 0;  // the origin, on the baseline
  double y = 0;
  double advance = 0;  // across, to the next glyph's origin, spacing included
  double size = 0;     // the font's size on the page
  char32_t character = 0;
  int font = 0;  // in PdfPageMarks::fonts
};

// A line drawn straight across or down: (x0, y0) to (x1, y1), one of them the same for both
// ends, `width` its thickness.
struct PdfRule {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width = 0;
};

struct PdfPageMarks {
  double width = 612;  // the page, in points
  double height = 792;
  std::vector<PdfFont> fonts;
  std::vector<PdfGlyph> glyphs;  // in the order drawn
  std::vector<PdfRule> rules;
  // Set when the page holds what only a drawing shows (an image, a shape, a rotated or Type 3
  // glyph, a glyph whose character the PDF does not say) or was not read cleanly: why.
  std::string mustDraw;
};

}  // namespace quill::printer_app
