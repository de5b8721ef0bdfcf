/*
 * Runs texts through TextLayout and compares the exact bytes that come out, carriage returns and
 * form feeds included. Each text of the table is laid out twice, in one block and byte by byte,
 * because the layout carries its column and line from one add() to the next.
 */
#include "printer_app/text_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace quill::printer_app {
namespace {

std::string laidOut(int columns, int lines, const std::string& text, std::size_t piece = 0) {
  TextLayout layout(columns, lines);
  std::vector<std::uint8_t> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // A block larger than the text ends the loop after one pass; an empty text never enters it, so
  // finish() alone decides that no page comes out.
  if (piece == 0) piece = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    layout.add({bytes + at, std::min(piece, text.size() - at)}, out);
  }
  layout.finish(out);
  return {out.begin(), out.end()};
}

TEST(TextLayout, LaysTextOutOnPages) {
  struct Case {
    const char* name;
    int columns, lines;
    std::string text, out;
  };
  // In the wrapping case of 2 columns and 2 lines, c and e each force a line end first, and the
  // second one fills the page.
  const std::vector<Case> cases = {
      {"a line and the last page's form feed", 10, 5, "abc\r\n", "abc\r\n\f"},
      {"a last line without its end", 10, 5, "abc", "abc\r\f"},
      {"nothing printed, no page", 10, 5, "", ""},
      {"wrapped at the width", 4, 9, "abcdefghij\r\n", "abcd\r\nefgh\r\nij\r\n\f"},
      {"a line of exactly the width is not followed by an empty one", 4, 9, "abcd\r\nef\r\n",
       "abcd\r\nef\r\n\f"},
      {"tabs to every 8th column", 20, 9, "a\tb\r\n\tc", "a       b\r\n        c\r\f"},
      {"a tab stops at the edge", 10, 9, "abcdefghi\tz", "abcdefghi \r\nz\r\f"},
      {"the line end that fills the page is its form feed", 10, 2, "1\r\n2\r\n3\r\n",
       "1\r\n2\r\f3\r\n\f"},
      {"a full page at the end gets no second form feed", 10, 2, "1\r\n2\r\n", "1\r\n2\r\f"},
      {"a form feed of the text starts a page", 10, 5, "1\f2\r\n", "1\f2\r\n\f"},
      {"wrapping counts toward the page", 2, 2, "abcdef", "ab\r\ncd\r\fef\r\f"},
      {"blank lines are fed and the page ended", 10, 5, "\r\n\r\n", "\r\n\r\n\f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(laidOut(c.columns, c.lines, c.text), c.out) << c.name;
    EXPECT_EQ(laidOut(c.columns, c.lines, c.text, 1), c.out) << c.name << ", a byte at a time";
  }
}

TEST(TextLayout, CountsThePagesItEnded) {
  TextLayout layout(80, 3);
  std::vector<std::uint8_t> out;
  // The line end after 3 fills page one, the form feed after 5 ends page two, and finish() ends
  // the page holding only 6.
  const std::string text = "1\r\n2\r\n3\r\n4\r\n5\f6";
  layout.add({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, out);
  layout.finish(out);
  EXPECT_EQ(layout.pagesEnded(), 3);
}

}  // namespace
}  // namespace quill::printer_app
