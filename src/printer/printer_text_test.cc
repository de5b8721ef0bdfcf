/*
 * Runs short texts through PrinterText and checks the bytes the printer would get, along with the
 * counts and line numbers of what had to be replaced. One helper feeds a text in chosen pieces to
 * a fresh converter, finishes it and gathers the results. A shared table of texts is converted
 * first whole and then cut at different places, so each row tests both the mapping and the state
 * carried between calls. The remaining tests cover line numbers, agreement with the screen's PC437
 * table, and the command that selects a code page.
 */
#include "printer/printer_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace quill {
namespace {

// The line numbers count from 1, so 0 means that nothing of that kind was met.
struct Converted {
  std::string bytes;
  std::uint64_t replaced = 0;
  std::uint64_t firstLine = 0;
  std::uint64_t lacking = 0, notUtf8 = 0;
  std::uint64_t firstLacking = 0, firstNotUtf8 = 0;
};

// The text handed over in the given pieces, then finished.
Converted convertInPieces(const std::string& text, const std::vector<std::size_t>& cuts,
                          code_pages::CodePage page = code_pages::CodePage::Pc437) {
  PrinterText converter(page);
  Converted result;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  // The end of the text closes the last piece. Cuts must ascend and stay within the text, because
  // end - from is unsigned and would wrap.
  ends.push_back(text.size());
  for (std::size_t end : ends) {
    // The bound is asked for this piece alone, yet bytes held back from an earlier piece may be
    // settled in this call, so it has to leave room for them too.
    std::vector<std::uint8_t> out(PrinterText::maxOutput(end - from));
    const std::size_t n = converter.convert(
        {reinterpret_cast<const std::uint8_t*>(text.data()) + from, end - from}, out.data());
    EXPECT_LE(n, out.size());
    result.bytes.append(reinterpret_cast<const char*>(out.data()), n);
    from = end;
  }
  // One byte is enough: a sequence left unfinished becomes a single '?', however many of its bytes
  // had arrived.
  std::uint8_t last[1];
  result.bytes.append(reinterpret_cast<const char*>(last), converter.finish(last));
  result.replaced = converter.replaced();
  result.firstLine = converter.firstReplacedLine();
  result.lacking = converter.lacking();
  result.notUtf8 = converter.notUtf8();
  result.firstLacking = converter.firstLackingLine();
  result.firstNotUtf8 = converter.firstNotUtf8Line();
  return result;
}

struct Case {
  const char* name;
  std::string text;   // UTF-8, or not
  std::string bytes;  // what the printer gets
  // Counts the '?' written, which can be fewer than lacking + notUtf8: a broken sequence gives one
  // '?' but counts each of its bytes. In "\xC3" "A\xE2\x94" "B" that makes 2 replaced and 1 + 2 =
  // 3 not UTF-8.
  std::uint64_t replaced;
  std::uint64_t lacking;  // of those, characters the table lacks
  std::uint64_t notUtf8;  // bytes that are not UTF-8, which the rest of the '?' stand for
  code_pages::CodePage page = code_pages::CodePage::Pc437;
};

using code_pages::CodePage;

// Some literals are split after a hex escape because a following letter such as b or d would be
// read as another hex digit. The text holding a zero byte gives its length, or it would end there.
const std::vector<Case> kCases = {
    {"ascii passes", "Total: 12,50 EUR", "Total: 12,50 EUR", 0, 0, 0},
    {"letters of the table", "\xC3\xBC \xC3\x9F \xC3\xA9 \xC3\x84", "\x81 \xE1 \x82 \x8E", 0, 0, 0},
    {"box drawing", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90", "\xDA\xC4\xBF", 0, 0, 0},
    {"no-break space is 255",
     "a\xC2\xA0"
     "b",
     "a\xFF"
     "b",
     0, 0, 0},
    {"bare LF becomes CR LF", "one\ntwo\n", "one\r\ntwo\r\n", 0, 0, 0},
    {"CR LF stays", "one\r\ntwo\r\n", "one\r\ntwo\r\n", 0, 0, 0},
    {"a lone CR stays", "over\rstrike", "over\rstrike", 0, 0, 0},
    {"LF LF after CR", "a\r\n\nb", "a\r\n\r\nb", 0, 0, 0},
    {"tab and form feed pass", "a\tb\f", "a\tb\f", 0, 0, 0},
    {"other controls become ?", std::string("\x1B@\x07\x7F\x00", 5), "?@???", 4, 4, 0},
    {"a character the table lacks", "5 \xE2\x82\xAC", "5 ?", 1, 1, 0},
    {"glyphs at control codes", "\xE2\x98\xBA\xE2\x99\x80\xE2\x99\xAA\xE2\x8C\x82", "????", 4, 4,
     0},
    {"C1 control", "\xC2\x85", "?", 1, 1, 0},
    {"emoji", "\xF0\x9F\x98\x80!", "?!", 1, 1, 0},
    {"stray continuation",
     "a\x80"
     "b",
     "a?b", 1, 0, 1},
    {"bytes UTF-8 never uses", "\xC0\xC1\xF5\xFF", "????", 4, 0, 4},
    {"overlong form", "\xC0\x80", "??", 2, 0, 2},
    {"overlong three-byte form", "\xE0\x80\xAF", "???", 3, 0, 3},
    {"surrogate", "\xED\xA0\x80", "???", 3, 0, 3},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "????", 4, 0, 4},
    {"broken sequence then ASCII",
     "\xC3"
     "A\xE2\x94"
     "B",
     "?A?B", 2, 0, 3},
    {"unfinished at the end", "end\xE2\x94", "end?", 1, 0, 2},
    {"byte order mark at the start", "\xEF\xBB\xBFok", "ok", 0, 0, 0},
    {"byte order mark later", "ok\xEF\xBB\xBF", "ok?", 1, 1, 0},
    {"PC437 lacks A tilde", "\xC3\x83", "?", 1, 1, 0},
    {"PC850's letters", "\xC3\x83o \xC3\xB8 \xC3\x9F", "\xC7o \x9B \xE1", 0, 0, 0, CodePage::Pc850},
    {"PC850 lacks the euro", "5 \xE2\x82\xAC", "5 ?", 1, 1, 0, CodePage::Pc850},
    {"PC858 has the euro", "5 \xE2\x82\xAC", "5 \xD5", 0, 0, 0, CodePage::Pc858},
    {"PC852's letters",
     "\xC5\x82\xC3\xB3"
     "d\xC5\xBA",
     "\x88\xA2"
     "d\xAB",
     0, 0, 0, CodePage::Pc852},
    {"PC860's letters", "\xC3\xA3\xC3\xB5", "\x84\x94", 0, 0, 0, CodePage::Pc860},
    {"PC863's letters", "\xC3\x80\xC3\x88", "\x8E\x91", 0, 0, 0, CodePage::Pc863},
    {"PC865's letters", "\xC3\xB8\xC3\x98", "\x9B\x9D", 0, 0, 0, CodePage::Pc865},
    {"PC866's letters", "\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x94\x80", "\x8F\xE0\xA8 \xC4", 0, 0, 0,
     CodePage::Pc866},
    {"PC866 lacks Latin letters", "\xC3\xA9", "?", 1, 1, 0, CodePage::Pc866},
    {"controls stay lacking in every table", "\x01", "?", 1, 1, 0, CodePage::Pc850},
};

TEST(PrinterText, TableOfTexts) {
  for (const Case& c : kCases) {
    const Converted whole = convertInPieces(c.text, {}, c.page);
    EXPECT_EQ(whole.bytes, c.bytes) << c.name;
    EXPECT_EQ(whole.replaced, c.replaced) << c.name;
    EXPECT_EQ(whole.lacking, c.lacking) << c.name;
    EXPECT_EQ(whole.notUtf8, c.notUtf8) << c.name;
  }
}

// However the text is cut into blocks, the printer gets the same bytes.
TEST(PrinterText, EveryCutBetweenTwoBlocksGivesTheSameBytes) {
  for (const Case& c : kCases) {
    const Converted whole = convertInPieces(c.text, {}, c.page);
    // Both ends are included, so an empty first or last piece must change nothing. Cuts inside a
    // character, or between CR and LF, show whether the converter remembers what came before:
    // forgetting the CR would give "\r\r\n".
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      const Converted split = convertInPieces(c.text, {cut}, c.page);
      EXPECT_EQ(split.bytes, whole.bytes) << c.name << ", cut at " << cut;
      EXPECT_EQ(split.replaced, whole.replaced) << c.name << ", cut at " << cut;
      EXPECT_EQ(split.notUtf8, whole.notUtf8) << c.name << ", cut at " << cut;
    }
    std::vector<std::size_t> everyByte;
    // Starts at 1 so that no piece is empty; a three-byte character then has to survive two calls
    // that cannot complete it.
    for (std::size_t i = 1; i < c.text.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(convertInPieces(c.text, everyByte, c.page).bytes, whole.bytes)
        << c.name << ", bytewise";
  }
}

TEST(PrinterText, CountsWhatTheTableLacksApartFromWhatIsNotUtf8AndNamesTheFirstLines) {
  const Converted none = convertInPieces("fine\nall fine\n", {});
  EXPECT_EQ(none.replaced, 0u);
  EXPECT_EQ(none.firstLine, 0u);

  const Converted some = convertInPieces("one\r\ntwo\nthree \xE2\x82\xAC\nfour \xFF\xFF\n", {9});
  EXPECT_EQ(some.replaced, 3u);
  EXPECT_EQ(some.firstLine, 3u);
  EXPECT_EQ(some.lacking, 1u);
  EXPECT_EQ(some.firstLacking, 3u);
  EXPECT_EQ(some.notUtf8, 2u);
  EXPECT_EQ(some.firstNotUtf8, 4u);
}

// PC437 from the code pages gives every character the byte the screen's table gave it before
// them (cp437.h), but for the glyphs at control codes, which a printer cannot print.
TEST(PrinterText, Pc437IsTheScreensTableWithoutItsControlGlyphs) {
  std::string text, expected;
  for (char32_t c = 0x20; c < 0x30000; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (c >= 0xD800 && c < 0xE000) continue;
    const std::optional<std::uint8_t> code = cp437::fromUnicode(c);
    // The converter answers '?' for characters whose code is a control or 127, so they are kept
    // out of both strings.
    if (!code || *code < 32 || *code == 127) continue;
    cp437::appendUtf8(text, c);
    expected.push_back(static_cast<char>(*code));
  }
  // Everything goes through as one text with one expected byte per character, so a single wrong,
  // missing or extra byte breaks the comparison.
  const Converted converted = convertInPieces(text, {});
  EXPECT_EQ(converted.bytes, expected);
  EXPECT_EQ(converted.replaced, 0u);
  EXPECT_EQ(convertInPieces("\xE2\x98\xBA\xC2\xA7", {}).lacking, 2u);  // at 1 and 21 only
}

TEST(PrinterText, SelectsTheCodePageInTableOne) {
  // ESC ( t assigns a character table: 3, 0 is the length of its parameters, low byte first, then
  // come table 1 and the code page's two bytes. ESC t 1 then makes table 1 the current one.
  EXPECT_EQ(selectCodePage(CodePage::Pc850),
            (std::vector<std::uint8_t>{0x1B, '(', 't', 3, 0, 1, 3, 0, 0x1B, 't', 1}));
  // Index 6 is the first of the code page's two bytes, after the five bytes of command and length
  // and the table number; for PC850 above it is 3.
  EXPECT_EQ(selectCodePage(CodePage::Pc858)[6], 44);
}

}  // namespace
}  // namespace quill
