#include "printer_app/text_sniff.h"

namespace quill::printer_app {

bool looksLikeText(std::span<const std::uint8_t> header) {
  if (header.empty()) return false;
  std::size_t i = 0;
  while (i < header.size()) {
    const std::uint8_t b = header[i];
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r') return false;
      if (b == 0x7F) return false;
      ++i;
      continue;
    }
    const int continuation = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
    if (continuation < 0 || b > 0xF4) return false;
    for (int k = 1; k <= continuation; ++k) {
      // A character cut off by the end of the header is taken on trust.
      if (i + k >= header.size()) return true;
      if ((header[i + k] & 0xC0) != 0x80) return false;
    }
    i += static_cast<std::size_t>(continuation) + 1;
  }
  return true;
}

}  // namespace quill::printer_app
