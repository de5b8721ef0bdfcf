#include "preview/page_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <map>
#include <tuple>

namespace quill::preview {

using escp::Glyph;

namespace {

constexpr double kInch = escp::kUnitsPerInch;
// Condensed print narrows pica (10 cpi) to 17.14 cpi and elite (12 cpi) to 20 cpi.
constexpr double kCondensedPica = 10 / 17.14;
constexpr double kCondensedElite = 12 / 20.0;
// A letter stands within the print head at every pitch: its em is the head's height (the
// character cell the model gives, 24/180 in on the 24-pin), its capitals two thirds of that (see
// font_book.cc), narrower pitches only narrowing it.
constexpr double kHeadHeight = kInch * 24 / 180;
// Super- and subscript letters are two thirds of the height.
constexpr double kScriptSize = 2.0 / 3;
constexpr double kAscent = 0.75;
// The underline: a dot row under the baseline, 1/180 in thick.
constexpr double kUnderlineDrop = kInch / 72;
constexpr double kUnderlineThickness = kInch / 180;

bool has(const Glyph& g, escp::GlyphStyle bit) { return (g.style & bit) != 0; }

// The print head's height, the em of a letter of its own size at single height.
double headOf(const Glyph& g) {
  const int heightFactor = std::max(1, static_cast<int>(g.heightFactor));
  return g.height > 0 ? static_cast<double>(g.height) / heightFactor : kHeadHeight;
}

// The em of the glyph at single height: the head's, or ESC X's point size against the head's
// own 10.5 points.
double emOf(const Glyph& g) {
  return g.halfPoints > 0 ? headOf(g) * g.halfPoints / 21.0 : headOf(g);
}

Look lookOf(const Glyph& g) {
  const bool outline = has(g, escp::kOutline), shadow = has(g, escp::kShadow);
  if (outline && shadow) return Look::OutlineShadow;
  if (outline) return Look::Outline;
  return shadow ? Look::Shadow : Look::Plain;
}

// A code point the text of a PDF can carry: a control or a surrogate reads back as a blank.
char32_t textOf(char32_t c) {
  if (c < U' ' || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
    return U' ';
  }
  return c;
}

}  // namespace

Ink inkOf(std::uint8_t colour) {
  static constexpr Ink kRibbon[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1},  {0.5, 0, 1},
                                    {1, 1, 0}, {1, 0, 0}, {0, 0.6, 0}};
  return colour < std::size(kRibbon) ? kRibbon[colour] : kRibbon[0];
}

GlyphBox glyphBox(const Glyph& g) {
  const int widthFactor = std::max(1, static_cast<int>(g.widthFactor));
  const int heightFactor = std::max(1, static_cast<int>(g.heightFactor));
  const double head = emOf(g);
  GlyphBox box;
  double cell = 0;
  if (g.pitch > 0) {
    cell = kInch / g.pitch;
  } else {
    cell = g.advance > 0 ? static_cast<double>(g.advance) / widthFactor : kInch / 10;
  }
  if (has(g, escp::kCondensed)) cell *= g.pitch == 12 ? kCondensedElite : kCondensedPica;
  cell *= widthFactor;
  // Spacing added between letters (ESC SP) widens the advance, not the letter; a narrower
  // advance than the pitch's is the interpreter's word on the cell.
  if (g.advance > 0) cell = std::min(cell, static_cast<double>(g.advance));
  double em = head * heightFactor;
  const double full = em;
  if (has(g, escp::kSuperscript) || has(g, escp::kSubscript)) em *= kScriptSize;
  box.cell = cell;
  box.em = em;
  // At single height: a double-height letter reaches into the line above, where its text would
  // be read as a line of its own before it.
  box.textEm = (g.pitch > 0 ? kInch / g.pitch / 0.6 : kInch / 6 * head / headOf(g)) * (em / full);
  // Double height and a larger point size grow up from the line's baseline, into the line above.
  const double top = g.y - (full - headOf(g)) * kAscent;
  if (has(g, escp::kSubscript)) {
    box.baseline = top + full - em * (1 - kAscent);
  } else {
    box.baseline = top + em * kAscent;  // a superscript stands at the top of the letter's em
  }
  return box;
}

// Whether two glyphs stand in cells of the same size and style on the same line: the next glyph
// of a line of text mostly does, and is then put in its run without working its box out again.
bool sameCell(const Glyph& a, const Glyph& b) {
  return a.y == b.y && a.face == b.face && a.pitch == b.pitch && a.widthFactor == b.widthFactor &&
         a.heightFactor == b.heightFactor && a.style == b.style && a.advance == b.advance &&
         a.halfPoints == b.halfPoints && a.colour == b.colour;
}

std::vector<GlyphRun> glyphRuns(const escp::Page& page) {
  std::vector<GlyphRun> runs;
  const Glyph* previous = nullptr;
  for (const Glyph& g : page.glyphs) {
    if (previous == nullptr || !sameCell(*previous, g)) {
      const GlyphBox box = glyphBox(g);
      const CellStyle style{g.face,
                            has(g, escp::kEmphasized),
                            has(g, escp::kItalic),
                            has(g, escp::kDoubleStrike) ? static_cast<int>(box.em) : 0,
                            std::max(1, static_cast<int>(g.widthFactor)),
                            std::max(1, static_cast<int>(g.heightFactor))};
      const Look look = lookOf(g);
      if (runs.empty() || runs.back().style != style || runs.back().look != look ||
          runs.back().box != box || runs.back().colour != g.colour) {
        runs.push_back({style, box, look, g.colour, {}, {}});
      }
    }
    previous = &g;
    runs.back().characters.push_back(textOf(g.character));
    runs.back().x.push_back(g.x);
  }
  return runs;
}

std::vector<Box> scoreLines(const escp::Page& page) {
  std::vector<Box> lines;
  constexpr std::uint16_t kScores = escp::kUnderline | escp::kStrikethrough | escp::kOverscore;
  for (const Glyph& g : page.glyphs) {
    if ((g.style & kScores) == 0) continue;
    const GlyphBox box = glyphBox(g);
    const double head = headOf(g);
    const double baseline = g.y + head * kAscent;
    const double width = g.advance > 0 ? static_cast<double>(g.advance) : box.cell;
    // A second line of a double one a dot row and a line further.
    const int strokes = has(g, escp::kDoubleScore) ? 2 : 1;
    auto add = [&](double y, double away) {
      for (int i = 0; i < strokes; ++i) {
        lines.push_back(
            {static_cast<double>(g.x), y + i * away, width, kUnderlineThickness, g.colour});
      }
    };
    const double gap = 2 * kUnderlineThickness;
    if (has(g, escp::kUnderline)) add(baseline + kUnderlineDrop, gap);
    // Capitals are two thirds of the head above the baseline (font_book.cc).
    if (has(g, escp::kStrikethrough)) add(baseline - head / 3, -gap);
    if (has(g, escp::kOverscore)) add(baseline - head * 2 / 3 - kUnderlineDrop, -gap);
  }
  return lines;
}

double dotDiameter(const escp::BitImage& image) {
  return image.dotDiameter > 0 ? image.dotDiameter : kDotDiameter;
}

std::vector<DotStroke> dotStrokes(const escp::BitImage& image) {
  std::vector<DotStroke> strokes;
  const bool overlap = image.dotPitch < dotDiameter(image);
  const int bytesPerColumn = (image.dotsPerColumn + 7) / 8;
  const int columns = image.columnCount();
  for (int i = 0; i < columns; ++i) {
    const std::uint8_t* column =
        image.columns.data() + static_cast<std::size_t>(i) * bytesPerColumn;
    const double x = image.x + (i + 0.5) * image.columnPitch;
    int runStart = -1;
    for (int j = 0; j <= image.dotsPerColumn; ++j) {
      const bool dot = j < image.dotsPerColumn && (column[j / 8] & (0x80 >> (j % 8))) != 0;
      if (dot && runStart < 0) runStart = j;
      if (runStart >= 0 && (!dot || !overlap)) {
        const int last = dot ? j : j - 1;
        strokes.push_back({x, image.y + (runStart + 0.5) * image.dotPitch,
                           image.y + (last + 0.5) * image.dotPitch});
        runStart = -1;
      }
    }
  }
  return strokes;
}

void forEachRasterLayer(const escp::Page& page,
                        const std::function<void(const RasterLayer& layer)>& each) {
  struct Extent {
    long long left = LLONG_MAX, top = LLONG_MAX, right = LLONG_MIN, bottom = LLONG_MIN;
  };
  std::map<std::tuple<int, int, std::uint8_t>, Extent> extents;
  for (const escp::RasterImage& r : page.rasters) {
    if (r.columnPitch <= 0 || r.rowPitch <= 0 || r.rowCount() == 0) continue;
    const std::tuple<int, int, std::uint8_t> key{r.columnPitch, r.rowPitch, r.colour};
    if (extents.size() >= kMaxRasterLayers && !extents.contains(key)) continue;
    Extent& e = extents[key];
    e.left = std::min<long long>(e.left, r.x);
    e.top = std::min<long long>(e.top, r.y);
    e.right = std::max(e.right, r.x + static_cast<long long>(r.width) * r.columnPitch);
    e.bottom = std::max(e.bottom, r.y + static_cast<long long>(r.rowCount()) * r.rowPitch);
  }
  const long long sheetRight = std::max(page.width, 1), sheetBottom = std::max(page.length, 1);
  for (const auto& [key, e] : extents) {
    const auto [columnPitch, rowPitch, colour] = key;
    RasterLayer layer;
    layer.colour = colour;
    layer.x = static_cast<int>(e.left);
    layer.y = static_cast<int>(e.top);
    layer.columnPitch = columnPitch;
    layer.rowPitch = rowPitch;
    const long long right = std::min(e.right, sheetRight), bottom = std::min(e.bottom, sheetBottom);
    if (right <= e.left || bottom <= e.top) continue;
    layer.width = static_cast<int>((right - e.left + columnPitch - 1) / columnPitch) + 1;
    layer.height = static_cast<int>((bottom - e.top + rowPitch - 1) / rowPitch) + 1;
    layer.stride = (layer.width + 7) / 8;
    layer.bits.assign(static_cast<std::size_t>(layer.stride) * layer.height, 0);
    for (const escp::RasterImage& r : page.rasters) {
      if (r.columnPitch != columnPitch || r.rowPitch != rowPitch || r.colour != colour ||
          r.rowCount() == 0) {
        continue;
      }
      const int dx =
          static_cast<int>(std::lround(static_cast<double>(r.x - layer.x) / columnPitch));
      const int dy = static_cast<int>(std::lround(static_cast<double>(r.y - layer.y) / rowPitch));
      const int shift = dx % 8, bytes = r.bytesPerRow();
      // The last byte's bits past the row's width are no dots.
      const int spare = bytes * 8 - r.width;
      for (int row = 0; row < r.rowCount() && dy + row < layer.height; ++row) {
        const std::uint8_t* from = r.rows.data() + static_cast<std::size_t>(row) * bytes;
        std::uint8_t* to = layer.bits.data() + static_cast<std::size_t>(dy + row) * layer.stride;
        for (int i = 0; i < bytes && dx / 8 + i < layer.stride; ++i) {
          std::uint8_t value = from[i];
          if (i == bytes - 1 && spare > 0) value &= static_cast<std::uint8_t>(0xFF << spare);
          if (value == 0) continue;
          const int at = dx / 8 + i;
          to[at] |= static_cast<std::uint8_t>(value >> shift);
          if (shift > 0 && at + 1 < layer.stride) {
            to[at + 1] |= static_cast<std::uint8_t>(value << (8 - shift));
          }
        }
      }
    }
    each(layer);
  }
}

}  // namespace quill::preview
