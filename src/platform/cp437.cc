#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quill::cp437 {
namespace {

// (Unicode, code) sorted by Unicode, for the way back. The blanks at 0 and 255 are left out so
// that a typed space is 32; the no-break space, which 255 stands for, maps to 255.
constexpr auto kReverse = [] {
  std::array<std::pair<char32_t, std::uint8_t>, 255> table{};
  std::size_t n = 0;
  for (int code = 1; code < 255; ++code) {
    table[n++] = {kGlyphs[code], static_cast<std::uint8_t>(code)};
  }
  table[n++] = {U'\u00A0', 255};
  std::sort(table.begin(), table.end());
  return table;
}();

}  // namespace

std::optional<std::uint8_t> fromUnicode(char32_t character) {
  auto it =
      std::lower_bound(kReverse.begin(), kReverse.end(), std::pair{character, std::uint8_t{0}});
  if (it == kReverse.end() || it->first != character) return std::nullopt;
  return it->second;
}

void appendUtf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encodeUtf8(c, bytes));
}

void appendUtf8(std::string& out, std::uint8_t code) { appendUtf8(out, kGlyphs[code]); }

}  // namespace quill::cp437
