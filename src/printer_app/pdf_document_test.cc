#include "printer_app/pdf_document.h"

#include <gtest/gtest.h>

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

std::string ghostscriptPdf(const ScratchDir& dir, const std::string& postscript,
                           const std::vector<std::string>& options = {}) {
  testing::writeGhostscriptPdf(dir.file("gs.pdf"), postscript, options);
  return dir.file("gs.pdf");
}

// The document, which must open.
std::unique_ptr<PdfDocument> opened(const std::string& pdf, const PdfLimits& limits = {}) {
  Result<std::unique_ptr<PdfDocument>> document = PdfDocument::open(pdf, limits);
  EXPECT_TRUE(document) << document.reason();
  return document ? std::move(*document) : nullptr;
}

TEST(PdfDocument, ReadsTheTextOfACupsClientsPdfFromItsEmbeddedFont) {
  ScratchDir dir;
  std::string text;
  for (int i = 1; i <= 70; ++i) {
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
  ASSERT_GT(reading.grid->lines.size(), 50u);
  EXPECT_EQ(lineText(reading.grid->lines[0]), U"Line 1: café ─ {tab}");
  EXPECT_EQ(lineText(reading.grid->lines[9]), U"Line 10: café ─ {tab}");
  const GridReading second = readTextGrid(document->marks(2), GridTarget{});
  ASSERT_TRUE(second.grid) << second.why;
  EXPECT_EQ(lineText(second.grid->lines.back()), U"Line 70: café ─ {tab}");
}

TEST(PdfDocument, ReadsTheStylesOfAPagesFonts) {
  ScratchDir dir;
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
  EXPECT_EQ(runs[2].column, 11);
  EXPECT_EQ(runs[2].text, U"slanted");
  EXPECT_TRUE(runs[2].italic);
}

// What would not show on the page cannot print as text: it is drawn.
TEST(PdfDocument, TextThatDoesNotShowIsNoTextPage) {
  ScratchDir dir;
  const std::string font =
      "<</PageSize [612 792]>> setpagedevice "
      "/Courier findfont 12 scalefont setfont ";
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
  const Result<PageBits> drawn = document->draw(1, 120, 72);
  ASSERT_TRUE(drawn) << drawn.reason();
  const PageBits& bits = *drawn;
  EXPECT_EQ(bits.width, 1020);
  EXPECT_EQ(bits.height, 792);
  const auto black = [&](int x, int y) { return (bits.row(y)[x / 8] & (0x80 >> (x % 8))) != 0; };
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
  const auto document = opened(three, PdfLimits{.mostPixels = 1'000'000});
  ASSERT_TRUE(document);
  const Result<PageBits> tooLarge = document->draw(2, 180, 180);
  EXPECT_FALSE(tooLarge);
  EXPECT_NE(tooLarge.reason().find("Page 2 is 8.5 x 11.0 in, too large to draw"), std::string::npos)
      << tooLarge.reason();
  // Scaled to fit the paper, the same page has dots enough.
  EXPECT_TRUE(document->draw(2, 180, 180, {}, 306, 396));
  EXPECT_EQ(document->draw(1, 72, 72, [] { return true; }).reason(), "Stopped");
}

}  // namespace
}  // namespace quill::printer_app
