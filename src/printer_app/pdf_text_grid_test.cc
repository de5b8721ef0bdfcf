/*
 * Builds synthetic PDF pages from strings, runs them through readTextGrid and checks either the
 * grid found or the reason given for drawing the page. The first tests stop at the grid: its
 * pitch, spacing, margin, top and runs, then the pages that must be refused. The later ones carry
 * on through textPageBytes to printer bytes, which runEscp interprets, so that printed positions
 * and styles can be compared with the page the strings came from. Expected numbers lean on the
 * defaults of TextLines and GridTarget, so changing either moves many of them.
 */
#include "printer_app/pdf_text_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "printer_app/pdf_text_page.h"
#include "support/escp_run.h"

namespace quill::printer_app {
namespace {

// A page of text as a PDF's glyphs: each line's characters from `x` at `cell` points apart,
// its baseline `lead` points below the line before's.
struct TextLines {
  std::vector<std::u32string> lines;
  // The cases fill these by position, so their order matters. x equals GridTarget's printableLeft,
  // which makes the left margin 0; 7.2 pt a cell is 10 cpi and 12 pt a line is 6 lines per inch.
  double x = 18, y = 46.116, cell = 7.2, lead = 12;
  // readTextGrid works from advances and origins and does not look at this, so cases of other
  // pitches leave it alone.
  double size = 12;
};

// Spaces become glyphs like any other character, while an empty string adds none and only moves
// the next baseline down. That is how the cases leave a line out.
PdfPageMarks pageOf(const TextLines& text) {
  PdfPageMarks page;
  page.fonts = {PdfFont{"Mono", false, false}, PdfFont{"Mono-Bold", true, false},
                PdfFont{"Mono-Oblique", false, true}};
  for (std::size_t l = 0; l < text.lines.size(); ++l) {
    const std::u32string& line = text.lines[l];
    for (std::size_t c = 0; c < line.size(); ++c) {
      // '*' and '/' stand for a bold and an italic letter x.
      const int font = line[c] == U'*' ? 1 : line[c] == U'/' ? 2 : 0;
      // The advance is the same cell that spaces the origins, so a page agrees with itself until a
      // test alters one of its glyphs.
      page.glyphs.push_back(PdfGlyph{text.x + static_cast<double>(c) * text.cell,
                                     text.y + static_cast<double>(l) * text.lead, text.cell,
                                     text.size, font ? U'x' : line[c], font});
    }
  }
  return page;
}

// Built from the iterators, not from a C string, so zero bytes among the printer's commands are
// kept.
std::string asText(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(PdfTextGrid, FindsThePitchSpacingAndPlaceOfAGridOfText) {
  struct Case {
    const char* name;
    TextLines text;
    int pitch, linesPerInch, spacingUnits, leftMargin, topLines, topUnits;
    // Counted in line spacings from the first line, so an empty line shows as a gap in the
    // numbers.
    std::vector<int> lineNumbers;
  };
  // The top is the baseline less baselineDrop. At 15 cpi, 100 pt is 1.389 in, less 0.083 is 1.306
  // in: 7 lines of 1/6 in and 25/180 in over. There the baselines are 24 pt apart, which fits 12
  // pt as well, so the lines are 0 and 2. At 12 cpi, x = 90 is 72 pt past the printable edge, 12
  // cells of 6 pt.
  const std::vector<Case> cases = {
      // texttopdf's page: 10 cpi, 6 lpi, at the left edge of the printable width; the first
      // baseline 46.1 pt down is 0.515 in of print position: 3 lines and 3/180 in.
      {"texttopdf's", {{U"Line 1", U"Line 2"}}, 10, 6, 0, 0, 3, 3, {0, 1}},
      {"12 cpi, 8 lpi, an inch in", {{U"a", U"b"}, 90, 79.5, 6, 9}, 12, 8, 0, 12, 8, 0, {0, 1}},
      {"15 cpi and a line left empty",
       {{U"a", U"", U"c"}, 18, 100, 4.8, 12},
       15,
       6,
       0,
       0,
       7,
       25,
       {0, 2}},
      {"17 cpi (condensed pica)", {{U"abc"}, 18, 46.116, 72 * 7 / 120.0}, 17, 6, 0, 0, 3, 3, {0}},
      {"lines 1/5 in apart: ESC 3 36",
       {{U"a", U"b"}, 18, 46.116, 7.2, 14.4},
       10,
       0,
       36,
       0,
       2,
       21,
       {0, 1}},
  };
  for (const Case& c : cases) {
    const GridReading reading = readTextGrid(pageOf(c.text), GridTarget{});
    // An ASSERT, since the grid is dereferenced next; the reason is printed to show why the page
    // was refused.
    ASSERT_TRUE(reading.grid) << c.name << ": " << reading.why;
    const TextGrid& grid = *reading.grid;
    EXPECT_EQ(grid.pitch, c.pitch) << c.name;
    EXPECT_EQ(grid.linesPerInch, c.linesPerInch) << c.name;
    EXPECT_EQ(grid.spacingUnits, c.spacingUnits) << c.name;
    EXPECT_EQ(grid.leftMargin, c.leftMargin) << c.name;
    EXPECT_EQ(grid.topLines, c.topLines) << c.name;
    EXPECT_EQ(grid.topUnits, c.topUnits) << c.name;
    std::vector<int> numbers;
    for (const TextLine& line : grid.lines) numbers.push_back(line.line);
    EXPECT_EQ(numbers, c.lineNumbers) << c.name;
  }
}

TEST(PdfTextGrid, RunsKeepTheFontsStylesAndTheColumns) {
  const GridReading reading = readTextGrid(pageOf({{U"ab **  c//d   "}}), GridTarget{});
  ASSERT_TRUE(reading.grid) << reading.why;
  const std::vector<TextRun>& runs = reading.grid->lines.at(0).runs;
  // The spaces next to the bold run are plain, so they open no run of their own, and those at the
  // ends of runs are trimmed. Two spaces before c therefore show only as its column, 7.
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].text, U"ab");
  EXPECT_EQ(runs[1].column, 3);
  EXPECT_EQ(runs[1].text, U"xx");
  EXPECT_TRUE(runs[1].bold);
  EXPECT_EQ(runs[2].column, 7);
  EXPECT_EQ(runs[2].text, U"c");
  EXPECT_EQ(runs[3].text, U"xx");
  EXPECT_TRUE(runs[3].italic);
  EXPECT_FALSE(runs[3].bold);
  EXPECT_EQ(runs[4].column, 10);
  EXPECT_EQ(runs[4].text, U"d");
  // A letter printed over itself is bold; rules on the grid are box drawing.
  PdfPageMarks page = pageOf({{U"ab", U"", U"cd"}});
  // A second b at the same origin turns that cell bold, which parts it from the plain a: the first
  // line's runs are a, b and the rule's │.
  page.glyphs.push_back(page.glyphs[1]);
  page.rules.push_back({18, 46.116 + 12 - 3.5, 18 + 3 * 7.2, 46.116 + 12 - 3.5, 0.5});
  page.rules.push_back({18 + 3.5 * 7.2, 38, 18 + 3.5 * 7.2, 46.116 + 24, 0.5});
  const GridReading ruled = readTextGrid(page, GridTarget{});
  ASSERT_TRUE(ruled.grid) << ruled.why;
  // The middle line has no glyphs and exists only through the rules.
  ASSERT_EQ(ruled.grid->lines.size(), 3u);
  EXPECT_EQ(lineText(ruled.grid->lines[0]), U"ab │");
  EXPECT_TRUE(ruled.grid->lines[0].runs[0].text == U"a" || ruled.grid->lines[0].runs[0].bold);
  EXPECT_EQ(lineText(ruled.grid->lines[1]), U"───│");
  EXPECT_EQ(lineText(ruled.grid->lines[2]), U"cd │");
}

TEST(PdfTextGrid, DrawsAPageThatIsNotTextOnAGridAndSaysWhy) {
  struct Case {
    const char* name;
    PdfPageMarks page;
    // A part of the reason, searched for within it, so the numbers around it are free to change.
    const char* says;
  };
  std::u32string wide(81, U'x');
  PdfPageMarks image = pageOf({{U"a"}});
  image.mustDraw = "it has an image";
  PdfPageMarks proportional = pageOf({{U"ab"}});
  // The reader compares with the middle advance, here the larger of the two, 7.2 pt, and 4 pt is
  // far beyond its 2 percent.
  proportional.glyphs[1].advance = 4;
  PdfPageMarks offGrid = pageOf({{U"ab", U"cd"}});
  // 3 pt is 0.42 of a cell, past the 0.15 a glyph may stand off.
  offGrid.glyphs[3].x += 3;
  PdfPageMarks uneven = pageOf({{U"a", U"b", U"c"}});
  // The gaps become 12 and 17 pt. The smaller is taken as the spacing, and the last line then
  // stands at 2.42 of it.
  uneven.glyphs[2].y += 5;
  PdfPageMarks overprinted = pageOf({{U"ab"}});
  overprinted.glyphs.push_back(overprinted.glyphs[0]);
  overprinted.glyphs.back().character = U'_';
  PdfPageMarks landscape = pageOf({{U"abc"}});
  landscape.width = 792;
  landscape.height = 612;
  PdfPageMarks crossed = pageOf({{U"abc"}});
  crossed.rules.push_back({18, 46.116 - 3.5, 40, 46.116 - 3.5, 0.5});
  // A rule's ends are the document's own numbers: one reaching far off the page, or none at
  // all, is judged before a cell of it is counted.
  PdfPageMarks endless = pageOf({{U"abc"}});
  endless.rules.push_back({18, 46.116 + 12 - 3.5, 1.5e10, 46.116 + 12 - 3.5, 0.5});
  PdfPageMarks endlessDown = pageOf({{U"abc"}});
  endlessDown.rules.push_back({18 + 3.5 * 7.2, 38, 18 + 3.5 * 7.2, 1.5e10, 0.5});
  PdfPageMarks nowhere = pageOf({{U"abc"}});
  // Comparing NaN is false, so the reader takes this for a rule down the page, and its check for
  // finite numbers turns it away before any rounding to a cell.
  nowhere.rules.push_back({18, NAN, 40, NAN, 0.5});
  // An x of 25.2 is one cell right of the printable edge, so 80 characters from there need 81
  // columns, as the 81 from the edge do. At 805 pt the print position is 11.06 in down.
  const std::vector<Case> cases = {
      {"an image", image, "it has an image"},
      {"81 columns at 10 cpi", pageOf({{wide}}), "runs past the printable width: 81 columns"},
      {"80 columns from a margin of one", pageOf({{std::u32string(80, U'x')}, 25.2}),
       "runs past the printable width: 81 columns"},
      {"left of the printable width", pageOf({{U"a"}, 9}), "left of the printable width"},
      {"a proportional font", proportional, "not of one fixed pitch"},
      {"a pitch the printer lacks", pageOf({{U"ab"}, 18, 46.116, 72 / 8.0}), "8.0 cpi"},
      {"a glyph off the grid", offGrid, "off the text's grid"},
      {"lines unevenly spaced", uneven, "not evenly spaced"},
      {"two letters in one cell", overprinted, "overprint"},
      {"a rule through the text", crossed, "crosses the text"},
      {"a rule across to 1.5e10 pt", endless, "runs off the text's grid"},
      {"a rule down to 1.5e10 pt", endlessDown, "runs off the text's grid"},
      {"a rule at no place", nowhere, "runs off the text's grid"},
      {"a landscape page", landscape, "landscape page"},
      {"a line past the paper's end", pageOf({{U"a"}, 18, 805}), "past the paper's"},
  };
  for (const Case& c : cases) {
    const GridReading reading = readTextGrid(c.page, GridTarget{});
    EXPECT_FALSE(reading.grid) << c.name;
    EXPECT_NE(reading.why.find(c.says), std::string::npos) << c.name << ": " << reading.why;
  }
  // A wide carriage takes what a narrow one cannot.
  GridTarget wideCarriage;
  // In hundredths of a millimetre: about 14.9 by 11 in. The page itself stays upright, so the
  // landscape check does not apply.
  wideCarriage.paper = PaperSize{37782, 27940};
  EXPECT_TRUE(readTextGrid(pageOf({{wide}}), wideCarriage).grid);
}

// The page's bytes read back by the interpreter: each glyph where the PDF put it.
TEST(PdfTextPage, PrintsEachGlyphWhereThePdfPutsIt) {
  using testing::escp_units::kIn;
  struct Case {
    const char* name;
    TextLines text;
  };
  const std::vector<Case> cases = {
      {"texttopdf's", {{U"Line 1", U"", U"  Line 3"}}},
      {"12 cpi, 8 lpi, an inch in", {{U"ab", U"c d"}, 90, 120, 6, 9}},
      {"17 cpi", {{U"abc", U"def"}, 18, 46.116, 72 * 7 / 120.0}},
      {"20 cpi", {{U"abc", U"def"}, 36, 46.116, 3.6}},
      {"lines 1/5 in apart", {{U"a", U"b", U"c"}, 18, 200, 7.2, 14.4}},
  };
  for (const Case& c : cases) {
    const PdfPageMarks page = pageOf(c.text);
    const GridReading reading = readTextGrid(page, GridTarget{});
    ASSERT_TRUE(reading.grid) << c.name << ": " << reading.why;
    const Result<Bytes> bytes = textPageBytes(*reading.grid, TextSetup{}, {});
    ASSERT_TRUE(bytes) << bytes.reason();
    const testing::EscpRun run = testing::runEscp(asText(*bytes));
    EXPECT_EQ(run.warnings.skipped, 0u) << c.name;
    ASSERT_EQ(run.pages.size(), 1u) << c.name;
    std::vector<escp::Glyph> printed;
    for (const escp::Glyph& g : run.pages[0].glyphs) {
      if (g.character != U' ') printed.push_back(g);
    }
    // Spaces are dropped on both sides, as gaps need not be printed glyph for glyph. What remains
    // pairs up by index, because pageOf lists glyphs line by line from the left.
    std::vector<PdfGlyph> expected;
    for (const PdfGlyph& g : page.glyphs) {
      if (g.character != U' ') expected.push_back(g);
    }
    ASSERT_EQ(printed.size(), expected.size()) << c.name;
    // The interpreter gives the print position and the PDF the baseline, so the drop for the pitch
    // is added before they are compared.
    const double drop = baselineDrop(reading.grid->pitch) * kIn;
    for (std::size_t i = 0; i < printed.size(); ++i) {
      EXPECT_EQ(printed[i].character, expected[i].character) << c.name;
      // Within half a dot across and down.
      EXPECT_NEAR(printed[i].x, expected[i].x * kIn / 72, kIn / 360) << c.name << " " << i;
      EXPECT_NEAR(printed[i].y + drop, expected[i].y * kIn / 72, kIn / 360) << c.name << " " << i;
    }
  }
}

// A 9-pin printer feeds in 1/216 in: its top and its ESC 3 spacing come out in those.
TEST(PdfTextPage, NinePinFeedsLandTheLinesWhereThePdfPutsThem) {
  using testing::escp_units::kIn;
  GridTarget nine;
  nine.feedUnitsPerInch = 216;
  // 12 pt is 6 lines per inch and 10 pt is exactly 30 units, but 14.4 pt is 43.2 units and is set
  // as 43. By the third line that is 0.4 of a unit out, hence the tolerance of one unit.
  for (const double lead : {12.0, 14.4, 10.0}) {
    const PdfPageMarks page = pageOf({{U"a", U"b", U"c"}, 18, 150, 7.2, lead});
    const GridReading reading = readTextGrid(page, nine);
    ASSERT_TRUE(reading.grid) << reading.why;
    const Result<Bytes> bytes = textPageBytes(*reading.grid, TextSetup{}, {});
    ASSERT_TRUE(bytes) << bytes.reason();
    const testing::EscpRun run = testing::runEscp(asText(*bytes), escp::kModel9Pin);
    ASSERT_EQ(run.pages.size(), 1u);
    ASSERT_EQ(run.pages[0].glyphs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(run.pages[0].glyphs[i].y + baselineDrop(10) * kIn, page.glyphs[i].y * kIn / 72,
                  kIn / 216)
          << lead << " " << i;
    }
  }
}

TEST(PdfTextPage, SetsTheJobsFaceAndTheRunsStylesAndDrawsWhatTheTableLacks) {
  TextSetup face;
  face.typeface = Typeface::Courier;
  const GridReading reading = readTextGrid(pageOf({{U"a*b/"}}), GridTarget{});
  ASSERT_TRUE(reading.grid) << reading.why;
  const Result<Bytes> bytes = textPageBytes(*reading.grid, face, {});
  ASSERT_TRUE(bytes) << bytes.reason();
  const testing::EscpRun run = testing::runEscp(asText(*bytes));
  ASSERT_EQ(run.pages.size(), 1u);
  const std::vector<escp::Glyph>& glyphs = run.pages[0].glyphs;
  ASSERT_EQ(glyphs.size(), 4u);
  for (const escp::Glyph& g : glyphs) EXPECT_EQ(g.face, escp::Typeface::Courier);
  EXPECT_EQ(glyphs[0].style, 0);
  EXPECT_EQ(glyphs[1].style, escp::kEmphasized);
  EXPECT_EQ(glyphs[2].style, 0);
  EXPECT_EQ(glyphs[3].style, escp::kItalic);
  // Bold for the whole job stays on through a bold run.
  face.emphasized = true;
  const Result<Bytes> bold = textPageBytes(*reading.grid, face, {});
  ASSERT_TRUE(bold);
  const testing::EscpRun boldRun = testing::runEscp(asText(*bold));
  ASSERT_EQ(boldRun.pages.size(), 1u);
  for (const escp::Glyph& g : boldRun.pages[0].glyphs) {
    // A bit test, not equality, since the last glyph is italic too. The plain b after the bold run
    // shows that the run's end did not switch the job's bold off.
    EXPECT_TRUE(g.style & escp::kEmphasized);
  }
  // PC437 has an alpha, and no beta.
  const GridReading greek = readTextGrid(pageOf({{U"αβγ", U"ab"}}), GridTarget{});
  // readTextGrid refuses control characters but knows nothing of code pages, so this page has a
  // grid and fails only when its bytes are made.
  ASSERT_TRUE(greek.grid);
  EXPECT_EQ(readTextGrid(pageOf({{U"ab", U"\x01"}}), GridTarget{}).why,
            "it has a control character (U+0001)");
  EXPECT_EQ(textPageBytes(*greek.grid, TextSetup{}, {}).reason(),
            "the printer's PC437 table lacks U+03B2, on its line 1");
  // The job's table: PC850 has the A with tilde that PC437 lacks, at 0xC7.
  const GridReading tilde = readTextGrid(pageOf({{U"Ã"}}), GridTarget{});
  ASSERT_TRUE(tilde.grid);
  EXPECT_FALSE(textPageBytes(*tilde.grid, TextSetup{}, {}));
  TextSetup pc850;
  pc850.codePage = code_pages::CodePage::Pc850;
  const Result<Bytes> inPc850 = textPageBytes(*tilde.grid, pc850, {});
  ASSERT_TRUE(inPc850);
  const std::string printed = asText(*inPc850);
  const Bytes select = textTable(pc850).select;
  // The default first baseline gives 3 line feeds and then ESC J 3, the same 3 and 3 as in the
  // first grid test, right after the table is selected; the character, a carriage return and a
  // form feed end the page.
  EXPECT_NE(printed.find(asText(select) + "\n\n\n\x1BJ\x03\xC7\r\f"), std::string::npos);
}

}  // namespace
}  // namespace quill::printer_app
