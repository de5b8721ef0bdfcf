// Where the marks of a page go on the sheet, for every writer of pages alike: each glyph's cell,
// em and baseline, glyphs gathered into runs that are drawn and written as one, the score lines,
// and the strokes that draw a bit image's dots. In the page's units, y down from the top.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "escp/page.h"
#include "preview/font_book.h"

namespace quill::preview {

// Where a glyph's letter stands: its cell across, its em down, its baseline.
struct GlyphBox {
  double cell = 0;      // the letter's width: the pitch's, condensed or doubled
  double em = 0;        // the letter's height, doubled for double height, smaller for scripts
  double baseline = 0;  // from the top of the sheet
  // The letter's size as a PDF's text states it, for the extractors that lay text out on a grid
  // of that size (pdftotext -layout): the em of a face whose letters are 0.6 em across, 12 points
  // at 10 cpi, as typewriters size it, at single height. The letter itself is drawn `em` high
  // in it.
  double textEm = 0;
  bool operator==(const GlyphBox&) const = default;
};
GlyphBox glyphBox(const escp::Glyph& glyph);

// How a glyph is painted besides its shape: the styles that need more than one pass. The letter
// itself is always one pass of text, so that the text reads back once; an outline letter is white
// text inside a black stroke.
enum class Look { Plain, Outline, Shadow, OutlineShadow };

// Glyphs in a row that share a face, a size and a look. Blanks are glyphs too, with nothing to
// draw: the text reads back with its blanks where they were printed.
// A colour of the ribbon (ESC r), red, green and blue from 0 to 1, and how dark it prints as
// grey (1 - its luminance).
struct Ink {
  double red = 0, green = 0, blue = 0;
  double darkness() const { return 1 - (0.299 * red + 0.587 * green + 0.114 * blue); }
};
Ink inkOf(std::uint8_t colour);

struct GlyphRun {
  CellStyle style;
  GlyphBox box;
  Look look = Look::Plain;
  std::uint8_t colour = 0;
  std::vector<char32_t> characters;  // as text: controls and surrogates read as blanks
  std::vector<double> x;             // each glyph's left edge
};
std::vector<GlyphRun> glyphRuns(const escp::Page& page);

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  std::uint8_t colour = 0;
};
// The score lines of the page, each a glyph's advance long: under its baseline, through the
// middle of its capitals, over them; two of each for double ones.
std::vector<Box> scoreLines(const escp::Page& page);

// Dots down one column of a bit image, as the pins print them: from the centre of the first to
// that of the last, stroked dotDiameter() wide with round ends. Dots that overlap on paper (a
// column's pitch finer than the dot) are one stroke; dots that stand apart are a stroke each,
// its two ends one point, which draws one round dot.
struct DotStroke {
  double x = 0, top = 0, bottom = 0;
};
std::vector<DotStroke> dotStrokes(const escp::BitImage& image);
// The diameter of the image's dots.
double dotDiameter(const escp::BitImage& image);

// A page's raster graphics (ESC .) of one density as one picture: a bitmap of `width` by `height`
// dots, each `columnPitch` by `rowPitch` page units, its top left corner at (x, y). Row by row,
// `stride` bytes a row, the first byte's high bit the leftmost dot, 1 for ink.
struct RasterLayer {
  std::uint8_t colour = 0;  // as escp::RasterImage's
  int x = 0, y = 0;
  int columnPitch = 0, rowPitch = 0;
  int width = 0, height = 0;
  int stride = 0;
  std::vector<std::uint8_t> bits;
};
// The page's rasters joined into one picture a density and colour, rows that overprint each other
// merged, within the sheet; a raster that stands off that density's grid is put on its nearest dot.
// Each is made when `each` is to take it and dropped after, so that a page of many densities needs
// the memory of one. A page takes the first kMaxRasterLayers of them in the order printed: more
// than a printer mixes on a sheet, and a stream that asks for thousands draws no gigabytes.
inline constexpr std::size_t kMaxRasterLayers = 16;
void forEachRasterLayer(const escp::Page& page,
                        const std::function<void(const RasterLayer& layer)>& each);

// The 24-pin printer's dot, 1/120 in, for an image that gives none.
inline constexpr double kDotDiameter = escp::kUnitsPerInch / 120.0;
// A shadow lies this far right and down; an outline is drawn this thick, and a shadow's letter
// is kept apart from it by a white rim twice that.
inline constexpr double kShadowOffset = escp::kUnitsPerInch / 90.0;
inline constexpr double kOutlineWidth = escp::kUnitsPerInch / 240.0;

}  // namespace quill::preview
