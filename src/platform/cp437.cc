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

// Direct look-ups for the two blocks that text for a printer mostly draws on, Latin-1 and the
// box drawing and block elements (U+2500-U+25FF); 0 stands for none, as no glyph maps to code 0.
constexpr char32_t kBoxBase = 0x2500;
template <char32_t kBase>
constexpr auto blockTable = [] {
  std::array<std::uint8_t, 256> table{};
  for (const auto& [character, code] : kReverse) {
    if (character >= kBase && character < kBase + 256) table[character - kBase] = code;
  }
  return table;
}();

}  // namespace

std::optional<std::uint8_t> fromUnicode(char32_t character) {
  if (character < 0x100 || (character >= kBoxBase && character < kBoxBase + 0x100)) {
    const std::uint8_t code =
        character < 0x100 ? blockTable<0>[character] : blockTable<kBoxBase>[character - kBoxBase];
    if (code == 0) return std::nullopt;
    return code;
  }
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
