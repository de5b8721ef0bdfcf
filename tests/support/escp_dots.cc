/*
 * Replays printer bytes through the interpreter and turns each set bit of its bit images into a
 * raster pixel, page by page, counting glyphs and blank bands on the way; faultsOf then puts those
 * counts and the warnings into one string.
 */
#include "support/escp_dots.h"

#include <algorithm>

#include "support/escp_run.h"

namespace quill::testing {

DotPages readDots(std::string_view bytes, const escp::Model& model, RasterGrid grid) {
  DotPages r;
  // Interpreter units per pixel, in whole numbers: a resolution that does not divide kUnitsPerInch
  // would misplace dots.
  const int unitX = escp::kUnitsPerInch / grid.xDpi, unitY = escp::kUnitsPerInch / grid.yDpi;
  const std::vector<escp::Page> pages = escp::interpret(asBytes(bytes), model, &r.warnings);
  for (const escp::Page& page : pages) {
    Dots dots;
    r.glyphs += page.glyphs.size();
    for (const escp::BitImage& image : page.images) {
      const int perColumn = (image.dotsPerColumn + 7) / 8;
      r.blankImages += std::all_of(image.columns.begin(), image.columns.end(),
                                   [](std::uint8_t b) { return b == 0; });
      for (int col = 0; col < image.columnCount(); ++col) {
        const int x = (image.x + col * image.columnPitch - model.printableLeft) / unitX;
        for (int dot = 0; dot < image.dotsPerColumn; ++dot) {
          // The first dot is the high bit: dot 10 is byte 1, mask 0x20.
          if (image.columns[col * perColumn + dot / 8] & (0x80 >> (dot % 8))) {
            // Dots struck twice merge in the set.
            dots.insert({grid.firstColumn + x, (image.y + dot * image.dotPitch) / unitY});
          }
        }
      }
    }
    r.pages.push_back(std::move(dots));
  }
  return r;
}

std::string faultsOf(const DotPages& read) {
  std::string faults = escp::describe(read.warnings);
  const auto add = [&](std::size_t n, const char* what) {
    // Zero counts add nothing, so a fault-free read can stay empty.
    if (n == 0) return;
    faults += (faults.empty() ? "" : "; ") + std::to_string(n) + what;
  };
  add(read.glyphs, " characters printed");
  add(read.blankImages, " blank bands printed");
  return faults;
}

}  // namespace quill::testing
