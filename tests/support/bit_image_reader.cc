/*
 * Walks the byte stream once, carrying a head position (row, x), and turns every set bit of a
 * bit-image band into a dot of the current page, which a form feed files. Bytes it does not
 * expect, or commands that stop short, do not throw: they add text to the faults string, which a
 * test can compare with the empty string.
 */
#include "support/bit_image_reader.h"

namespace quill::testing {

BitImagePages readBitImages(const std::string& text, const printer_app::BandFormat& format,
                            int firstColumn) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  BitImagePages r;
  Dots page;
  int row = 0, x = 0;
  const auto need = [&](std::size_t i, std::size_t n) {
    if (i + n <= size) return true;
    r.faults += "a command cut short at byte " + std::to_string(i) + "; ";
    return false;
  };
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t b = bytes[i++];
    if (b == 0x0D) {
      x = 0;
    } else if (b == 0x0C) {
      r.pages.push_back(page);
      page.clear();
      row = 0;
      x = 0;
    } else if (b == 0x1B && need(i, 1)) {
      const std::uint8_t c = bytes[i++];
      r.escapes.push_back(c);
      if (c == '@') {
        continue;
      } else if (c == 'C' && need(i, 1)) {
        i += bytes[i] == 0 ? 2 : 1;
      } else if (c == 'J' && need(i, 1)) {
        const int n = bytes[i++];
        r.feeds.push_back(n);
        row += n * format.dotsPerColumn / format.feedPerBand;
      } else if (c == '$' && need(i, 2)) {
        // ESC $ counts in sixtieths of an inch: at 180 dots per inch, position 10 becomes column
        // 30.
        x = (bytes[i] | bytes[i + 1] << 8) * format.dotsPerInchAcross / 60;
        i += 2;
      } else if (c == '*' && need(i, 3)) {
        if (bytes[i] != format.density) r.faults += "ESC * " + std::to_string(bytes[i]) + "; ";
        const int columns = bytes[i + 1] | bytes[i + 2] << 8;
        i += 3;
        const int per = format.dotsPerColumn / 8;
        if (!need(i, static_cast<std::size_t>(columns * per))) break;
        for (int col = 0; col < columns; ++col, ++x) {
          for (int dot = 0; dot < format.dotsPerColumn; ++dot) {
            // The top dot is the highest bit. With 24 dots, so 3 bytes a column, dot 9 of column 2
            // is bit 0x40 of byte 7.
            if (bytes[i + col * per + dot / 8] & (0x80 >> (dot % 8))) {
              page.insert({firstColumn + x, row + dot});
            }
          }
        }
        i += static_cast<std::size_t>(columns * per);
      } else {
        r.faults += "ESC " + std::to_string(c) + "; ";
      }
    } else {
      r.faults += "byte " + std::to_string(b) + " at " + std::to_string(i - 1) + "; ";
    }
  }
  // Dots after the last form feed still make a page.
  if (!page.empty()) r.pages.push_back(page);
  return r;
}

}  // namespace quill::testing
