// Bit-image bands read back into the dots of a raster, by the ESC/P interpreter, as the print
// head lays them down: for tests of what writes bands to compare with the picture sent.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "escp/interpreter.h"

namespace quill::testing {

using Dots = std::set<std::pair<int, int>>;  // (x, y) of each dot, in the raster's pixels

// The raster the dots are counted in: its resolution, and the column of it that the printer's
// first printable column stands for.
struct RasterGrid {
  int xDpi = 180;
  int yDpi = 180;
  int firstColumn = 45;  // at 1/4 in, where both models' printable area begins
};

struct DotPages {
  std::vector<Dots> pages;      // each page ejected, and the one in progress when it has marks
  escp::Warnings warnings;      // what the interpreter skipped
  std::size_t glyphs = 0;       // characters printed: none where only bands are written
  std::size_t blankImages = 0;  // bit images without a dot: bands printed that are blank
};

DotPages readDots(std::string_view bytes, const escp::Model& model, RasterGrid grid = {});

// What keeps a read-back from being bands alone, each with a dot: commands skipped, characters
// printed, blank bands printed; empty when nothing does.
std::string faultsOf(const DotPages& read);

}  // namespace quill::testing
