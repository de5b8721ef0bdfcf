// Reads the bit-image bands of quillmnu-printer-app's graphics back into dots, as the print head
// would lay them down, page by page, for tests to compare with the picture sent. Knows only the
// commands the driver writes (ESC @, ESC C, ESC J, ESC $, ESC *, CR, FF); anything else is
// reported as a fault.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "printer_app/bit_image_bands.h"

namespace quill::testing {

using Dots = std::set<std::pair<int, int>>;  // (x, y) of each dot, in the raster's pixels

struct BitImagePages {
  std::vector<Dots> pages;            // one per form feed
  std::vector<int> feeds;             // each ESC J n, in order
  std::vector<std::uint8_t> escapes;  // the command byte after each ESC, in order
  std::string faults;                 // bytes the driver does not write
};

// `firstColumn` is the raster column the head's first column stands for.
BitImagePages readBitImages(const std::string& bytes, const printer_app::BandFormat& format,
                            int firstColumn = 0);

}  // namespace quill::testing
