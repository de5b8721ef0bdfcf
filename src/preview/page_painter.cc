#include "preview/page_painter.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "preview/page_layout.h"
#include "preview/text_encoding.h"

namespace quill::preview {
namespace {

// The ink of the page is the surface's alpha: black draws it, white takes it away again.
void black(cairo_t* cr, double darkness = 1) {
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, 0, 0, 0, darkness);
}
void white(cairo_t* cr) { cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR); }

// Each character makes a cluster of its UTF-8 bytes and one glyph: "é" gives {2, 1}. The glyphs
// must therefore match the run's characters one for one, in order.
void showText(cairo_t* cr, const GlyphRun& run, const std::vector<cairo_glyph_t>& glyphs) {
  std::string text;
  std::vector<cairo_text_cluster_t> clusters;
  for (char32_t c : run.characters) {
    const std::size_t before = text.size();
    appendUtf8(text, c);
    clusters.push_back({static_cast<int>(text.size() - before), 1});
  }
  cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), glyphs.data(),
                         static_cast<int>(glyphs.size()), clusters.data(),
                         static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
}

// A colour of the ribbon is the grey it prints as: its darkness.
void paintRun(cairo_t* cr, FontBook& fonts, const GlyphRun& run) {
  const double darkness = inkOf(run.colour).darkness();
  cairo_set_font_face(cr, fonts.cellFace(run.style));
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, run.box.cell / kCellUnits, 0, 0, run.box.em, 0, 0);
  cairo_set_font_matrix(cr, &matrix);
  std::vector<cairo_glyph_t> glyphs;
  for (std::size_t i = 0; i < run.characters.size(); ++i) {
    glyphs.push_back({static_cast<unsigned long>(run.characters[i]), run.x[i], run.box.baseline});
  }
  const int count = static_cast<int>(glyphs.size());
  auto shadow = [&] {
    cairo_save(cr);
    cairo_translate(cr, kShadowOffset, kShadowOffset);
    cairo_new_path(cr);
    cairo_glyph_path(cr, glyphs.data(), count);
    black(cr, darkness);
    cairo_fill(cr);
    cairo_restore(cr);
  };
  auto stroke = [&](bool ink, double width) {
    cairo_new_path(cr);
    cairo_glyph_path(cr, glyphs.data(), count);
    ink ? black(cr, darkness) : white(cr);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
  };
  switch (run.look) {
    case Look::Plain:
      black(cr, darkness);
      showText(cr, run, glyphs);
      break;
    case Look::Outline:
      white(cr);
      showText(cr, run, glyphs);
      stroke(true, kOutlineWidth);
      break;
    case Look::Shadow:
      shadow();
      stroke(false, kOutlineWidth * 2);
      black(cr, darkness);
      showText(cr, run, glyphs);
      break;
    case Look::OutlineShadow:
      shadow();
      white(cr);
      showText(cr, run, glyphs);
      stroke(true, kOutlineWidth);
      break;
  }
  black(cr);
  cairo_new_path(cr);
}

// A raster layer as a mask of its dots, each a rectangle of its pitches: cairo's one-bit format
// holds the leftmost pixel in a 32-bit word's low bit on a little-endian machine, its high bit
// on a big-endian one, in rows of its own stride.
void paintRaster(cairo_t* cr, const RasterLayer& layer) {
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, layer.width, layer.height);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return;
  }
  cairo_surface_flush(mask);
  unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  for (int row = 0; row < layer.height; ++row) {
    const std::uint8_t* from = layer.bits.data() + static_cast<std::size_t>(row) * layer.stride;
    auto* to = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(row) * stride);
    for (int i = 0; i < layer.stride; ++i) {
      if (from[i] == 0) continue;
      for (int bit = 0; bit < 8; ++bit) {
        if (from[i] & (0x80 >> bit)) {
          const int x = i * 8 + bit;
          const int bitOfWord = std::endian::native == std::endian::little ? x % 32 : 31 - x % 32;
          to[x / 32] |= std::uint32_t{1} << bitOfWord;
        }
      }
    }
  }
  cairo_surface_mark_dirty(mask);
  cairo_save(cr);
  cairo_translate(cr, layer.x, layer.y);
  cairo_scale(cr, layer.columnPitch, layer.rowPitch);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_set_source_rgba(cr, 0, 0, 0, inkOf(layer.colour).darkness());
  cairo_mask(cr, pattern);
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
}

}  // namespace

void PagePainter::paint(cairo_t* cr, const escp::Page& page) {
  cairo_save(cr);
  forEachRasterLayer(page, [cr](const RasterLayer& layer) { paintRaster(cr, layer); });
  cairo_set_source_rgb(cr, 0, 0, 0);
  // One stroke for the images of each dot size.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (std::size_t i = 0; i < page.images.size();) {
    const double diameter = dotDiameter(page.images[i]);
    cairo_new_path(cr);
    for (; i < page.images.size() && dotDiameter(page.images[i]) == diameter; ++i) {
      for (const DotStroke& dots : dotStrokes(page.images[i])) {
        cairo_move_to(cr, dots.x, dots.top);
        cairo_line_to(cr, dots.x, dots.bottom);
      }
    }
    cairo_set_line_width(cr, diameter);
    cairo_stroke(cr);
  }
  for (const GlyphRun& run : glyphRuns(page)) paintRun(cr, fonts_, run);
  // One fill for the score lines of each colour, so that the cells' lines join without a seam.
  const std::vector<Box> lines = scoreLines(page);
  for (std::uint8_t colour = 0; colour <= 6; ++colour) {
    cairo_new_path(cr);
    bool any = false;
    for (const Box& line : lines) {
      if (line.colour != colour) continue;
      cairo_rectangle(cr, line.x, line.y, line.width, line.height);
      any = true;
    }
    if (!any) continue;
    black(cr, inkOf(colour).darkness());
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

}  // namespace quill::preview
