#include "platform/code_pages.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "platform/cp437.h"

namespace quill::code_pages {
namespace {

struct Published {
  int number;
  std::array<char32_t, 128> upper;
};
// An independent table: Python's codecs, checked in (how it was made is in the file).
constexpr Published kPublished[] = {
#include "platform/code_pages_test_tables.inc"
};

TEST(CodePages, EveryTableIsThePublishedOneBothWays) {
  ASSERT_EQ(all().size(), std::size(kPublished));
  for (const Published& published : kPublished) {
    const std::optional<CodePage> page = fromNumber(published.number);
    ASSERT_TRUE(page) << published.number;
    EXPECT_EQ(info(*page).number, published.number);
    EXPECT_EQ(fromKeyword("pc" + std::to_string(published.number)), page);
    std::set<char32_t> characters;
    for (int code = 0x80; code <= 0xFF; ++code) {
      const char32_t c = published.upper[code - 0x80];
      EXPECT_EQ(upperHalf(*page, static_cast<std::uint8_t>(code)), c)
          << published.number << " code " << code;
      EXPECT_EQ(fromUnicode(*page, c), code) << published.number << " code " << code;
      characters.insert(c);
    }
    // Nothing else maps to a code: ASCII to itself, controls and the rest to none.
    for (char32_t c = 0; c < 0x10000; ++c) {
      const std::optional<std::uint8_t> code = fromUnicode(*page, c);
      if (c >= 0x20 && c < 0x7F) {
        EXPECT_EQ(code, c);
      } else if (characters.count(c) == 0) {
        EXPECT_EQ(code, std::nullopt)
            << published.number << " U+" << std::hex << static_cast<std::uint32_t>(c);
      }
    }
  }
}

// The printer's PC437 is the screen's table but where the screen shows a blank for 255.
TEST(CodePages, Pc437IsTheScreensTable) {
  for (int code = 0x80; code < 0xFF; ++code) {
    EXPECT_EQ(upperHalf(CodePage::Pc437, static_cast<std::uint8_t>(code)),
              cp437::toUnicode(static_cast<std::uint8_t>(code)))
        << code;
  }
  EXPECT_EQ(upperHalf(CodePage::Pc437, 0xFF), U'\u00A0');
}

TEST(CodePages, EscpTableNumbersNameOneTableEach) {
  std::set<std::pair<int, int>> seen;
  for (const CodePageInfo& table : all()) {
    EXPECT_TRUE(seen.insert({table.escpTable, table.escpVariant}).second) << table.number;
    EXPECT_EQ(fromEscpTable(table.escpTable, table.escpVariant), table.page);
  }
  EXPECT_EQ(fromEscpTable(3, 0), CodePage::Pc850);
  EXPECT_EQ(fromEscpTable(0, 0), std::nullopt);  // the italic table is no code page
  EXPECT_EQ(fromNumber(1252), std::nullopt);
  EXPECT_EQ(fromKeyword("PC850"), std::nullopt);
}

}  // namespace
}  // namespace quill::code_pages
