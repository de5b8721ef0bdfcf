/*
 * Checks the test page from two sides: as an ESC/P run prints it, and as raw bytes. printedLines
 * folds the run's glyphs into one PrintedLine for each printed line, and line builds the expected
 * ones in the same form, so that the two lists compare field by field. The second test pins the
 * opening, the first line and the closing of the byte stream.
 */
#include "printer_app/test_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/escp_run.h"

namespace quill::printer_app {
namespace {

using escp::Typeface;

// A line of the sheet as the printer printed it: its text, and how its glyphs were printed (the
// raised and lowered ones aside, which say so in `raised`).
struct PrintedLine {
  std::string text;
  Typeface face = Typeface::Roman;
  int pitch = 10;
  int width = 1;
  int height = 1;
  std::uint16_t style = 0;
  std::string raised;  // the characters printed as superscript or subscript
  // False once a glyph differs from the line's first in face, pitch, size or unraised style. As
  // line sets it true, equality also demands that the printed line is even.
  bool sameThroughout = true;
  bool operator==(const PrintedLine&) const = default;
};

// The defaults are those of a plain line, so that an expected line names just what its entries
// change.
PrintedLine line(std::string text, Typeface face, int pitch = 10, int width = 1, int height = 1,
                 std::uint16_t style = 0, std::string raised = {}) {
  return {std::move(text), face, pitch, width, height, style, std::move(raised), true};
}

// Gathers consecutive glyphs of equal y: the first of each group sets the line's attributes and
// the rest are compared with it. A line feed without glyphs, such as the blank line at the top,
// leaves no entry.
std::vector<PrintedLine> printedLines(const testing::EscpRun& run) {
  std::vector<PrintedLine> lines;
  int y = -1;
  for (const escp::Glyph& g : testing::glyphsOf(run)) {
    // Masked out of the style, since they change within a line: H2O stays one even line, with only
    // the 2 in raised.
    const std::uint16_t raisedBits = escp::kSuperscript | escp::kSubscript;
    if (g.y != y) {
      y = g.y;
      lines.push_back(line("", g.face, g.pitch, g.widthFactor, g.heightFactor,
                           static_cast<std::uint16_t>(g.style & ~raisedBits)));
    }
    PrintedLine& last = lines.back();
    last.text += static_cast<char>(g.character);
    if (g.style & raisedBits) last.raised += static_cast<char>(g.character);
    last.sameThroughout = last.sameThroughout && g.face == last.face && g.pitch == last.pitch &&
                          g.widthFactor == last.width && g.heightFactor == last.height &&
                          (g.style & ~raisedBits) == last.style;
  }
  return lines;
}

TEST(TestPage, TheSheetPrintsEachPitchWidthHeightStyleAndTypefaceOnItsLine) {
  // In hundredths of a millimetre: 27940 / 2540 is 11 in, which at 6 lines an inch makes a page of
  // 66 lines.
  const PaperSize letter{21590, 27940};
  const Bytes page = testPageBytes(letter);
  const testing::EscpRun run =
      testing::runEscp({reinterpret_cast<const char*>(page.data()), page.size()});
  ASSERT_EQ(run.pages.size(), 1u);
  EXPECT_EQ(run.pages[0].length, 11 * escp::kUnitsPerInch);  // the paper's, not the printer's
  EXPECT_FALSE(run.warnings.any());
  // The reset at the end leaves the printer as a reset printer that printed nothing would be.
  EXPECT_EQ(run.state, testing::runEscp("\x1B@").state);

  // 17 and 20 CPI are the condensed forms of 10 and 12, so those two lines expect the base pitch
  // together with this bit.
  const std::uint16_t condensed = escp::kCondensed;
  // In the order of testPageLines, not of the entry numbers: 20 and 22 come after 29. A line also
  // shows that what the one above it set was undone, as Double-Hight expects width 1 after
  // Double-Width's 2.
  const std::vector<PrintedLine> expected = {
      line("quillmnu: what the entries print", Typeface::Roman, 10, 1, 1, escp::kEmphasized),
      line(" 7  Select 10 CPI        The quick brown fox jumps", Typeface::Roman, 10),
      line(" 8  Select 12 CPI        The quick brown fox jumps", Typeface::Roman, 12),
      line(" 9  Select 15 CPI        The quick brown fox jumps", Typeface::Roman, 15),
      line("10  Select 17 CPI        The quick brown fox jumps", Typeface::Roman, 10, 1, 1,
           condensed),
      line("11  Select 20 CPI        The quick brown fox jumps", Typeface::Roman, 12, 1, 1,
           condensed),
      line("12  Double-Width", Typeface::Roman, 10, 2, 1),
      line("14  Double-Hight", Typeface::Roman, 10, 1, 2),
      line("16  Double-Strike    ESC G", Typeface::Roman, 10, 1, 1, escp::kDoubleStrike),
      line("18  Emphasized       ESC E", Typeface::Roman, 10, 1, 1, escp::kEmphasized),
      line("24  Italic           ESC 4", Typeface::Roman, 10, 1, 1, escp::kItalic),
      line("27  Outline          ESC q 1", Typeface::Roman, 10, 1, 1, escp::kOutline),
      line("28  Shadow           ESC q 2", Typeface::Roman, 10, 1, 1, escp::kShadow),
      line("29  Outline & shadow ESC q 3", Typeface::Roman, 10, 1, 1,
           escp::kOutline | escp::kShadow),
      line("20  Superscript      x2", Typeface::Roman, 10, 1, 1, 0, "2"),
      line("22  Subscript        H2O", Typeface::Roman, 10, 1, 1, 0, "2"),
      line("30  Roman            The quick brown fox", Typeface::Roman),
      line("31  Sans Serif       The quick brown fox", Typeface::SansSerif),
      line("32  Courier          The quick brown fox", Typeface::Courier),
      line("33  Prestige         The quick brown fox", Typeface::Prestige),
      line("34  Script           The quick brown fox", Typeface::Script),
      line("35  OCR-B            The quick brown fox", Typeface::OcrB),
      line("36  Orator           The quick brown fox", Typeface::Orator),
      line("37  Draft            The quick brown fox", Typeface::Draft),
  };
  const std::vector<PrintedLine> printed = printedLines(run);
  // Has to hold before the loop, which indexes printed by the size of expected.
  ASSERT_EQ(printed.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(printed[i], expected[i]) << "line " << i + 1 << ": " << printed[i].text;
  }
  // Each line is its own: none overprints the one above it.
  const std::vector<escp::Glyph> glyphs = testing::glyphsOf(run);
  // printedLines starts a new line at any change of y, up or down, so the order down the page is
  // checked here. Glyphs of one line share their y, hence equality passes.
  for (std::size_t i = 1; i < glyphs.size(); ++i) EXPECT_GE(glyphs[i].y, glyphs[i - 1].y);
}

TEST(TestPage, TheLinesEntriesAreTheCommandTablesBytes) {
  // The first line, as the menu's entries 30 (Roman) and 18 (emphasized) send it.
  const Bytes page = testPageBytes(PaperSize{21590, 30480});
  // Ten bytes in four steps: the reset (2), the page length in lines (3), the spacing of 30 / 180
  // in (3) and CR LF (2).
  const Bytes start = {0x1B, '@', 0x1B, 'C', 72, 0x1B, '3', 30, '\r', '\n'};
  ASSERT_GE(page.size(), start.size());
  EXPECT_EQ(Bytes(page.begin(), page.begin() + 10), start);  // 12 in: 72 lines of 1/6 in
  // Taken from entryBytes rather than written out, so that the title must follow whatever the
  // table holds for 30 and then 18.
  Bytes firstLine = entryBytes(std::vector<int>{30, 18});
  const std::string_view title = "quillmnu: what the entries print";
  firstLine.insert(firstLine.end(), title.begin(), title.end());
  EXPECT_EQ(Bytes(page.begin() + 10, page.begin() + 10 + static_cast<long>(firstLine.size())),
            firstLine);
  // The end: a form feed and a reset, entries 2 and 1.
  EXPECT_EQ(Bytes(page.end() - 3, page.end()), (Bytes{0x0C, 0x1B, '@'}));
}

}  // namespace
}  // namespace quill::printer_app
