/*
 * Checks PdfDocument end to end on small PDFs written to a scratch directory for each test. A
 * helper writes the PDF and returns its path, or pdfOf builds its bytes by hand where the font
 * dictionary itself is under test. The file is then opened through opened(). Text pages go from
 * marks() into readTextGrid and are compared as lines, runs and pitch, while drawn pages are
 * compared by size, single pixels and the note on fitting. Refusals are matched by a part of their
 * reason.
 */
#include "printer_app/pdf_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "printer_app/pdf_text_grid.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/test_pdfs.h"

namespace quill::printer_app {
namespace {

using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

std::string textPdf(const ScratchDir& dir, const std::string& text) {
  testing::writeTextPdf(dir.file("text.pdf"), text);
  return dir.file("text.pdf");
}

// Writes to one fixed name, as textPdf does: a second call with the same directory replaces the
// first PDF, so a test that needs both must copy the first away.
std::string ghostscriptPdf(const ScratchDir& dir, const std::string& postscript,
                           const std::vector<std::string>& options = {}) {
  testing::writeGhostscriptPdf(dir.file("gs.pdf"), postscript, options);
  return dir.file("gs.pdf");
}

// The document, which must open.
std::unique_ptr<PdfDocument> opened(const std::string& pdf, const PdfLimits& limits = {}) {
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
  // has one to return. On failure the caller gets null, so it must assert the pointer before using
  // it.
  Result<std::unique_ptr<PdfDocument>> document = PdfDocument::open(pdf, limits);
  EXPECT_TRUE(document) << document.reason();
  return document ? std::move(*document) : nullptr;
}

TEST(PdfDocument, ReadsTheTextOfACupsClientsPdfFromItsEmbeddedFont) {
  ScratchDir dir;
  std::string text;
  // Enough lines to run over the end of the first page, so that both the page count and the
  // reading of a later page are tested.
  for (int i = 1; i <= 70; ++i) {
    // The bytes are UTF-8 for é (two bytes) and ─ (three bytes), which must come back as one
    // character each. The braces are plain text and must come back unchanged.
    text += "Line " + std::to_string(i) + ": caf\xC3\xA9 \xE2\x94\x80 {tab}\n";
  }
  const auto document = opened(textPdf(dir, text));
  ASSERT_TRUE(document);
  ASSERT_EQ(document->pages(), 2);
  const PdfPageMarks marks = document->marks(1);
  EXPECT_EQ(marks.mustDraw, "");
  const GridReading reading = readTextGrid(marks, GridTarget{});
  ASSERT_TRUE(reading.grid) << reading.why;
  EXPECT_EQ(reading.grid->pitch, 10);
  EXPECT_EQ(reading.grid->linesPerInch, 6);
  EXPECT_EQ(reading.grid->leftMargin, 0);
  // Stops the test here if lines are missing, since the indexes 0 and 9 below are not checked.
  ASSERT_GT(reading.grid->lines.size(), 50u);
  EXPECT_EQ(lineText(reading.grid->lines[0]), U"Line 1: café ─ {tab}");
  EXPECT_EQ(lineText(reading.grid->lines[9]), U"Line 10: café ─ {tab}");
  const GridReading second = readTextGrid(document->marks(2), GridTarget{});
  ASSERT_TRUE(second.grid) << second.why;
  EXPECT_EQ(lineText(second.grid->lines.back()), U"Line 70: café ─ {tab}");
}

TEST(PdfDocument, ReadsTheStylesOfAPagesFonts) {
  ScratchDir dir;
  // The three strings are shown with no moveto between them, so each starts where the one before
  // ended and all share one baseline: one line of three runs.
  const std::string pdf = ghostscriptPdf(
      dir,
      "<</PageSize [612 792]>> setpagedevice /Courier findfont 12 scalefont setfont 18 700 moveto "
      "(plain ) show /Courier-Bold findfont 12 scalefont setfont (bold ) show "
      "/Courier-Oblique findfont 12 scalefont setfont (slanted) show showpage");
  const auto document = opened(pdf);
  ASSERT_TRUE(document);
  const GridReading reading = readTextGrid(document->marks(1), GridTarget{});
  ASSERT_TRUE(reading.grid) << reading.why;
  ASSERT_EQ(reading.grid->lines.size(), 1u);
  const std::vector<TextRun>& runs = reading.grid->lines[0].runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, U"plain");
  EXPECT_FALSE(runs[0].bold || runs[0].italic);
  EXPECT_EQ(runs[1].text, U"bold");
  EXPECT_TRUE(runs[1].bold);
  // Columns count from 0: "plain " takes 6 and "bold " takes 5, so the third run starts at 11. The
  // spaces between the runs belong to neither text.
  EXPECT_EQ(runs[2].column, 11);
  EXPECT_EQ(runs[2].text, U"slanted");
  EXPECT_TRUE(runs[2].italic);
}

// A PDF of these objects (numbered from 1, the first the catalog) with a true cross-reference
// table, so that poppler reads it without repairing it.
std::string pdfOf(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so that it is the byte where its "N 0 obj" begins,
    // which is what the table must hold.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // One entry more than there are objects: entry 0 is the head of the free list and stands for no
  // object.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    // An entry must be exactly 20 bytes, as readers find entry N by multiplying: 10 digits, a
    // space, 5 digits, a space, "n", a space and the newline. A change to this format breaks the
    // table.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A page of one line in a font of these flags, with or without a ToUnicode map.
std::string oneLineIn(int flags, bool toUnicode) {
  // The codes of "abc" are 97 to 99, matching FirstChar and LastChar below. A width of 600
  // thousandths at 12 points advances 7.2 points, or 10 characters an inch, so the line can sit on
  // a grid.
  const std::string content = "BT /F1 12 Tf 18 700 Td (abc) Tj ET";
  const std::string unicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
      "<00> <FF> endcodespacerange 1 beginbfrange <61> <63> <0061> endbfrange endcmap end end";
  // The place in this list is the object's number, so the references such as "4 0 R" hold only in
  // this order. Object 7, the map, is written in either case; without toUnicode nothing refers to
  // it.
  return pdfOf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /TrueType /BaseFont /Mono /FirstChar 97 /LastChar 99 "
      "/Widths [600 600 600] /FontDescriptor 6 0 R" +
          std::string(toUnicode ? " /ToUnicode 7 0 R" : "") + " >>",
      "<< /Type /FontDescriptor /FontName /Mono /Flags " + std::to_string(flags) +
          " /FontBBox [0 -200 600 800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 "
          "/StemV 80 >>",
      "<< /Length " + std::to_string(unicode.size()) + " >>\nstream\n" + unicode + "\nendstream",
  });
}

// A symbolic font's codes say nothing of its characters but through a ToUnicode map.
TEST(PdfDocument, ASymbolicFontIsTextOnlyThroughItsToUnicodeMap) {
  ScratchDir dir;
  struct Case {
    int flags;
    bool toUnicode;
    bool text;
  };
  // In a PDF's font flags 1 is fixed pitch, 4 symbolic and 32 nonsymbolic. The last two cases
  // differ only in the map, so it alone turns the page into text.
  const Case cases[] = {{32 + 1, false, true}, {4 + 1, false, false}, {4 + 1, true, true}};
  for (const Case& c : cases) {
    writeFile(dir.file("font.pdf"), oneLineIn(c.flags, c.toUnicode));
    const auto document = opened(dir.file("font.pdf"));
    ASSERT_TRUE(document);
    const GridReading reading = readTextGrid(document->marks(1), GridTarget{});
    EXPECT_EQ(reading.grid.has_value(), c.text)
        << c.flags << " " << c.toUnicode << ": " << reading.why;
    if (reading.grid) {
      EXPECT_EQ(lineText(reading.grid->lines.at(0)), U"abc");
    }
  }
}

// What would not show on the page cannot print as text: it is drawn.
TEST(PdfDocument, TextThatDoesNotShowIsNoTextPage) {
  ScratchDir dir;
  const std::string font =
      "<</PageSize [612 792]>> setpagedevice "
      "/Courier findfont 12 scalefont setfont ";
  // Each page also has a line that shows, so one bad line is enough to have the page drawn. In the
  // second case the clip ends at x = 60: from 18, at 7.2 points a character, five characters end
  // at 54, the sixth is cut and the rest fall outside.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"18 700 moveto (shown) show 1 setgray 18 688 moveto (white) show", "white text"},
      {"18 700 moveto (shown) show 0 0 60 792 rectclip 18 688 moveto (half clipped) show",
       "clipped away"},
  };
  for (const auto& [postscript, says] : cases) {
    const auto document = opened(ghostscriptPdf(dir, font + postscript + " showpage"));
    ASSERT_TRUE(document);
    EXPECT_NE(document->marks(1).mustDraw.find(says), std::string::npos)
        << says << ": " << document->marks(1).mustDraw;
  }
}

TEST(PdfDocument, DrawsAPictureAtThePrintersResolution) {
  ScratchDir dir;
  // A letter page, black from 1 in to 2 in across and from the top down to 1 in.
  const std::string pdf =
      ghostscriptPdf(dir, "<</PageSize [612 792]>> setpagedevice 72 720 72 72 rectfill showpage");
  const auto document = opened(pdf);
  ASSERT_TRUE(document);
  EXPECT_NE(document->marks(1).mustDraw, "");
  // The two resolutions differ so that swapped axes would be noticed: 612 points at 120 dpi make
  // 1020 pixels across, 792 points at 72 dpi make 792 rows.
  const Result<PageBits> drawn = document->draw(1, 120, 72);
  ASSERT_TRUE(drawn) << drawn.reason();
  const PageBits& bits = *drawn;
  EXPECT_EQ(bits.width, 1020);
  EXPECT_EQ(bits.height, 792);
  // For x = 121 this reads byte 15 with the mask 0x40, the second pixel from the left in that
  // byte.
  const auto black = [&](int x, int y) { return (bits.row(y)[x / 8] & (0x80 >> (x % 8))) != 0; };
  // The square covers columns 120 to 239 and rows 0 to 71. The samples stay a little off its
  // edges, so that rounding there does not decide the test.
  EXPECT_TRUE(black(121, 1));
  EXPECT_TRUE(black(238, 70));
  EXPECT_FALSE(black(118, 30));
  EXPECT_FALSE(black(242, 30));
  EXPECT_FALSE(black(180, 74));
  EXPECT_EQ(bits.fitted, "");
}

TEST(PdfDocument, APageLargerThanThePaperIsMadeToFitIt) {
  ScratchDir dir;
  struct Case {
    const char* name;
    int width, length;  // points
    const char* fitted;
    int bitsWidth, bitsHeight;  // at 72 dpi
  };
  // A4 is too long only: 792 / 842 is 94.06%, and 595 points become 560. Legal, once turned, is
  // 612 by 1008: 792 / 1008 is 78.57%, reported as 78 because the percentage is cut, not rounded,
  // and 612 becomes 481.
  const Case cases[] = {
      {"letter on letter", 612, 792, "", 612, 792},
      {"A4 on letter: scaled to its length", 595, 842, "scaled to 94%", 560, 792},
      {"landscape letter", 792, 612, "turned a quarter", 612, 792},
      {"landscape legal", 1008, 612, "turned a quarter and scaled to 78%", 481, 792},
  };
  for (const Case& c : cases) {
    const std::string pdf =
        ghostscriptPdf(dir, "<< /PageSize [" + std::to_string(c.width) + " " +
                                std::to_string(c.length) + "] >> setpagedevice showpage");
    const auto document = opened(pdf);
    ASSERT_TRUE(document);
    const Result<PageBits> drawn = document->draw(1, 72, 72, {}, 612, 792);
    ASSERT_TRUE(drawn) << c.name << ": " << drawn.reason();
    const PageBits& bits = *drawn;
    EXPECT_EQ(bits.fitted, c.fitted) << c.name;
    // One pixel either way is allowed for the rounding of a scaled side.
    EXPECT_NEAR(bits.width, c.bitsWidth, 1) << c.name;
    EXPECT_NEAR(bits.height, c.bitsHeight, 1) << c.name;
  }
}

TEST(PdfDocument, RefusesWhatItCannotPrintWithTheReason) {
  ScratchDir dir;
  const std::string page = "<</PageSize [612 792]>> setpagedevice showpage ";
  struct Case {
    const char* name;
    std::string pdf;
    PdfLimits limits;
    const char* says;
  };
  writeFile(dir.file("not.pdf"), "%PDF-1.4\nthis is not a PDF at all\n");
  const std::string locked =
      ghostscriptPdf(dir, page, {"-sOwnerPassword=owner", "-sUserPassword=user"});
  // Copied under another name because the next ghostscriptPdf call writes over the locked file.
  writeFile(dir.file("locked.pdf"), readFile(locked));
  const std::string three = ghostscriptPdf(dir, page + page + page);
  const std::vector<Case> cases = {
      {"no PDF", dir.file("not.pdf"), {}, "not a PDF"},
      {"no file", dir.file("missing.pdf"), {}, "cannot be opened"},
      {"a password", dir.file("locked.pdf"), {}, "password"},
      {"too many pages", three, PdfLimits{.mostPages = 2}, "3 pages, more than the 2"},
  };
  for (const Case& c : cases) {
    const Result<std::unique_ptr<PdfDocument>> document = PdfDocument::open(c.pdf, c.limits);
    EXPECT_FALSE(document) << c.name;
    EXPECT_NE(document.reason().find(c.says), std::string::npos)
        << c.name << ": " << document.reason();
  }
  // The bound on pixels applies to drawing, so the document still opens. At 180 dpi a letter page
  // is 1530 x 1980, about 3 million pixels, over the bound; at half the size it is 765 x 990,
  // about 757,000, and is drawn.
  const auto document = opened(three, PdfLimits{.mostPixels = 1'000'000});
  ASSERT_TRUE(document);
  const Result<PageBits> tooLarge = document->draw(2, 180, 180);
  EXPECT_FALSE(tooLarge);
  EXPECT_NE(tooLarge.reason().find("Page 2 is 8.5 x 11.0 in, too large to draw"), std::string::npos)
      << tooLarge.reason();
  // Scaled to fit the paper, the same page has dots enough.
  EXPECT_TRUE(document->draw(2, 180, 180, {}, 306, 396));
  // At 72 dpi the page has 484,704 pixels, within the bound, so the stop is the reason given and
  // not the size.
  EXPECT_EQ(document->draw(1, 72, 72, [] { return true; }).reason(), "Stopped");
}

}  // namespace
}  // namespace quill::printer_app
