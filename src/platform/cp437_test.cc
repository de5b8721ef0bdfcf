/*
 * Checks the code page 437 table from code to glyph and back, and the UTF-8 made from it. Chosen
 * glyphs are pinned by hand; the two loops then hold the table and the reverse look-ups built from
 * it to each other.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace quill::cp437 {
namespace {

TEST(Cp437, GlyphsOfTheMenuFrameAndControlCodes) {
  const std::pair<int, char32_t> cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'}, {0x7F, U'⌂'},
      {0xB3, U'│'}, {0xB5, U'╡'}, {0xBA, U'║'}, {0xBB, U'╗'}, {0xBC, U'╝'}, {0xC6, U'╞'},
      {0xC8, U'╚'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xCF, U'╧'}, {0x82, U'é'}, {0xAB, U'½'},
      {0xB1, U'▒'}, {0xFE, U'■'}, {0xFF, U' '},
  };
  for (auto [code, glyph] : cases) EXPECT_EQ(toUnicode(code), glyph) << code;
}

TEST(Cp437, EveryGlyphButTheBlanksIsDistinctAndMapsBack) {
  std::set<char32_t> seen;
  for (int code = 1; code < 255; ++code) {
    if (code == 32) continue;
    EXPECT_TRUE(seen.insert(toUnicode(code)).second) << code;
    EXPECT_EQ(fromUnicode(toUnicode(code)), code);
  }
  EXPECT_EQ(fromUnicode(U' '), 32);
  EXPECT_EQ(fromUnicode(U'\u00A0'), 255);
  EXPECT_EQ(fromUnicode(U'€'), std::nullopt);
}

// Nothing but the table's glyphs maps to a code, through whichever look-up serves the character.
TEST(Cp437, OnlyTheGlyphsMapToCodes) {
  std::set<char32_t> glyphs;
  for (int code = 1; code < 255; ++code) glyphs.insert(toUnicode(code));
  glyphs.insert(U'\u00A0');
  // The range reaches each way of looking up: U+00E9 uses the Latin-1 table, U+2554 the box table
  // and U+263A the binary search.
  for (char32_t c = 0; c < 0x10000; ++c) {
    const std::optional<std::uint8_t> code = fromUnicode(c);
    const auto shown = static_cast<std::uint32_t>(c);
    EXPECT_EQ(code.has_value(), glyphs.count(c) == 1) << std::hex << shown;
    // U+00A0 gives 255, whose glyph is the plain blank, so it does not come back as itself.
    if (code && c != U'\u00A0') {
      EXPECT_EQ(toUnicode(*code), c) << std::hex << shown;
    }
  }
}

TEST(Cp437, Utf8) {
  std::string out;
  // The argument's type picks the overload: as a code 0xC9 is ╔, as a char32_t it would be É.
  appendUtf8(out, std::uint8_t{0xC9});
  appendUtf8(out, std::uint8_t{'x'});
  appendUtf8(out, U'😀');
  EXPECT_EQ(out, "╔x😀");
}

}  // namespace
}  // namespace quill::cp437
