#include "preview/page_painter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quill::preview {

using escp::Glyph;

namespace {

constexpr double kInch = escp::kUnitsPerInch;
// Condensed print narrows pica (10 cpi) to 17.14 cpi and elite (12 cpi) to 20 cpi.
constexpr double kCondensedPica = 10 / 17.14;
constexpr double kCondensedElite = 12 / 20.0;
// A letter of 10 cpi is 12 points high, of 12 cpi 10 points, of 15 cpi 8 points: the em of a
// fixed face whose letters are 0.6 em across, as typewriters and printers size them.
constexpr double kEmPerPitchCell = 1 / 0.6;
constexpr double kProportionalEm = kInch / 6;
// Super- and subscript letters are two thirds of the height.
constexpr double kScriptSize = 2.0 / 3;
constexpr double kAscent = 0.75;
constexpr double kDescent = 0.25;
// The underline: a dot row under the baseline, 1/180 in thick.
constexpr double kUnderlineDrop = kInch / 72;
constexpr double kUnderlineThickness = kInch / 180;
// A shadow lies this far right and down; an outline is drawn this thick.
constexpr double kShadowOffset = kInch / 90;
constexpr double kOutlineWidth = kInch / 240;

bool has(const Glyph& g, escp::GlyphStyle bit) { return (g.style & bit) != 0; }

CellStyle cellStyleOf(const Glyph& g) {
  return {g.face, has(g, escp::kEmphasized), has(g, escp::kItalic), has(g, escp::kDoubleStrike),
          std::max(1, static_cast<int>(g.widthFactor))};
}

// How a glyph is painted besides its shape: the styles that need more than one pass.
enum class Look { Plain, Outline, Shadow, OutlineShadow };

Look lookOf(const Glyph& g) {
  const bool outline = has(g, escp::kOutline), shadow = has(g, escp::kShadow);
  if (outline && shadow) return Look::OutlineShadow;
  if (outline) return Look::Outline;
  return shadow ? Look::Shadow : Look::Plain;
}

void appendUtf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A code point the text of a PDF can carry: a control or a surrogate reads back as a blank.
char32_t textOf(char32_t c) {
  if (c < U' ' || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
    return U' ';
  }
  return c;
}

// Glyphs in a row that share a face, a size and a look: painted with one call, and written as
// one run of text.
struct Run {
  CellStyle style;
  GlyphBox box;
  Look look = Look::Plain;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string text;

  bool takes(const CellStyle& s, const GlyphBox& b, Look l) const {
    return !glyphs.empty() && s == style && l == look && b.cell == box.cell && b.em == box.em &&
           b.baseline == box.baseline;
  }
};

void showText(cairo_t* cr, const Run& run) {
  cairo_show_text_glyphs(cr, run.text.data(), static_cast<int>(run.text.size()), run.glyphs.data(),
                         static_cast<int>(run.glyphs.size()), run.clusters.data(),
                         static_cast<int>(run.clusters.size()), cairo_text_cluster_flags_t{});
}

void paintRun(cairo_t* cr, FontBook& fonts, const Run& run) {
  cairo_set_font_face(cr, fonts.cellFace(run.style));
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, run.box.cell / kCellUnits, 0, 0, run.box.em, 0, 0);
  cairo_set_font_matrix(cr, &matrix);
  const int count = static_cast<int>(run.glyphs.size());
  auto shadow = [&] {
    cairo_save(cr);
    cairo_translate(cr, kShadowOffset, kShadowOffset);
    cairo_new_path(cr);
    cairo_glyph_path(cr, run.glyphs.data(), count);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    cairo_restore(cr);
  };
  auto stroke = [&](double grey, double width) {
    cairo_new_path(cr);
    cairo_glyph_path(cr, run.glyphs.data(), count);
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
  };
  // The letter itself is always the one text pass, so that the PDF reads back once; an outline
  // letter is white text inside a black stroke.
  switch (run.look) {
    case Look::Plain:
      cairo_set_source_rgb(cr, 0, 0, 0);
      showText(cr, run);
      break;
    case Look::Outline:
      cairo_set_source_rgb(cr, 1, 1, 1);
      showText(cr, run);
      stroke(0, kOutlineWidth);
      break;
    case Look::Shadow:
      // A white rim keeps the letter apart from its shadow.
      shadow();
      stroke(1, kOutlineWidth * 2);
      cairo_set_source_rgb(cr, 0, 0, 0);
      showText(cr, run);
      break;
    case Look::OutlineShadow:
      shadow();
      cairo_set_source_rgb(cr, 1, 1, 1);
      showText(cr, run);
      stroke(0, kOutlineWidth);
      break;
  }
  cairo_new_path(cr);
}

}  // namespace

GlyphBox glyphBox(const Glyph& g) {
  const int widthFactor = std::max(1, static_cast<int>(g.widthFactor));
  const int heightFactor = std::max(1, static_cast<int>(g.heightFactor));
  GlyphBox box;
  double cell = 0, em = 0;
  if (g.pitch > 0) {
    cell = kInch / g.pitch;
    em = cell * kEmPerPitchCell;
  } else {
    cell = g.advance > 0 ? static_cast<double>(g.advance) / widthFactor : kInch / 10;
    em = kProportionalEm;
  }
  if (has(g, escp::kCondensed)) cell *= g.pitch == 12 ? kCondensedElite : kCondensedPica;
  cell *= widthFactor;
  // Spacing added between letters (ESC SP) widens the advance, not the letter; a narrower
  // advance than the pitch's is the interpreter's word on the cell.
  if (g.advance > 0) cell = std::min(cell, static_cast<double>(g.advance));
  em *= heightFactor;
  const double full = em;
  if (has(g, escp::kSuperscript) || has(g, escp::kSubscript)) em *= kScriptSize;
  box.cell = cell;
  box.em = em;
  if (has(g, escp::kSubscript)) {
    box.baseline = g.y + full - em * kDescent;
  } else {
    box.baseline = g.y + em * kAscent;
  }
  return box;
}

void PagePainter::paint(cairo_t* cr, const escp::Page& page) {
  cairo_save(cr);
  paintImages(cr, page);
  paintGlyphs(cr, page);
  cairo_restore(cr);
}

void PagePainter::paintGlyphs(cairo_t* cr, const escp::Page& page) {
  Run run;
  auto flush = [&] {
    if (!run.glyphs.empty()) paintRun(cr, fonts_, run);
    run.glyphs.clear();
    run.clusters.clear();
    run.text.clear();
  };
  // Underlines are one fill for the page, so that the cells' lines join without a seam.
  std::vector<cairo_rectangle_t> lines;
  for (const Glyph& g : page.glyphs) {
    const GlyphBox box = glyphBox(g);
    if (has(g, escp::kUnderline)) {
      const double em = box.em / (has(g, escp::kSuperscript) || has(g, escp::kSubscript)
                                      ? kScriptSize
                                      : 1.0);
      const double y = g.y + em * kAscent + kUnderlineDrop;
      lines.push_back({static_cast<double>(g.x), y,
                       static_cast<double>(g.advance > 0 ? g.advance : box.cell),
                       kUnderlineThickness});
    }
    // A blank is a glyph too, with nothing drawn: the text reads back with its blanks where
    // they were printed, not guessed from the gaps between words.
    const char32_t c = textOf(g.character);
    const CellStyle style = cellStyleOf(g);
    const Look look = lookOf(g);
    if (!run.takes(style, box, look)) {
      flush();
      run.style = style;
      run.box = box;
      run.look = look;
    }
    const std::size_t before = run.text.size();
    appendUtf8(run.text, c);
    run.glyphs.push_back({static_cast<unsigned long>(c), static_cast<double>(g.x), box.baseline});
    run.clusters.push_back({static_cast<int>(run.text.size() - before), 1});
  }
  flush();
  if (!lines.empty()) {
    cairo_new_path(cr);
    for (const cairo_rectangle_t& line : lines) {
      cairo_rectangle(cr, line.x, line.y, line.width, line.height);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
}

void PagePainter::paintImages(cairo_t* cr, const escp::Page& page) {
  if (page.images.empty()) return;
  // Each run of dots down a column is one stroke with round ends: a dot alone is a round dot,
  // dots that touch merge as the pins' do.
  cairo_new_path(cr);
  for (const escp::BitImage& image : page.images) {
    const int bytesPerColumn = (image.dotsPerColumn + 7) / 8;
    const int columns = image.columnCount();
    for (int i = 0; i < columns; ++i) {
      const std::uint8_t* column = image.columns.data() + static_cast<std::size_t>(i) * bytesPerColumn;
      const double x = image.x + (i + 0.5) * image.columnPitch;
      int runStart = -1;
      for (int j = 0; j <= image.dotsPerColumn; ++j) {
        const bool dot =
            j < image.dotsPerColumn && (column[j / 8] & (0x80 >> (j % 8))) != 0;
        if (dot && runStart < 0) runStart = j;
        if (!dot && runStart >= 0) {
          cairo_move_to(cr, x, image.y + (runStart + 0.5) * image.dotPitch);
          cairo_line_to(cr, x, image.y + (j - 0.5) * image.dotPitch);
          runStart = -1;
        }
      }
    }
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, kDotDiameter);
  cairo_stroke(cr);
}

}  // namespace quill::preview
