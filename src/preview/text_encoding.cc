/*
 * Both functions append one code point to the end of the caller's string. They expect a Unicode
 * scalar value, whose size decides how many units it takes.
 */
#include "preview/text_encoding.h"

namespace quill::preview {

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

void appendUtf16Hex(std::string& s, char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto unit = [&s](unsigned u) {
    for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(u >> shift) & 0xF];
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    // U+1F600 leaves v = 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
    // give DE00, so the string gains D83DDE00.
    const unsigned v = c - 0x10000;
    unit(0xD800 + (v >> 10));
    unit(0xDC00 + (v & 0x3FF));
  }
}

}  // namespace quill::preview
