// quillmnu-printer-app's PDF input end to end: over IPP and from a CUPS client's driverless
// queue, a page of text on a grid prints in text mode, any other page as bit images that read
// back to its picture, and a PDF that cannot be printed aborts its job with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "escp/interpreter.h"
#include "support/cups_server.h"
#include "support/escp_dots.h"
#include "support/escp_run.h"
#include "support/files.h"
#include "support/printer_app.h"
#include "support/printer_app_fixture.h"
#include "support/raw_printer.h"
#include "support/test_pdfs.h"

namespace quill::testing {
namespace {

// Each page's lines of text as the interpreter reads the printer's bytes: glyphs on one row of
// the page, left to right, trailing blanks dropped.
std::vector<std::vector<std::string>> printedLines(const std::string& bytes,
                                                   const escp::Model& model = escp::kModel24Pin) {
  const EscpRun run = runEscp(bytes, model);
  std::vector<std::vector<std::string>> pages;
  for (const escp::Page& page : run.pages) {
    std::map<int, std::map<int, char32_t>> rows;
    for (const escp::Glyph& g : page.glyphs) rows[g.y][g.x] = g.character;
    std::vector<std::string>& lines = pages.emplace_back();
    for (const auto& [y, row] : rows) {
      std::string line;
      for (const auto& [x, c] : row) line += c < 0x80 ? static_cast<char>(c) : '?';
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
  }
  return pages;
}

// A picture of black rectangles, each edge on a dot of 180 dpi (multiples of 0.4 pt), and the
// dots they are at 180 dpi on the whole sheet, from its top left corner.
struct Box {
  int x0, y0, x1, y1;  // in dots, from the top left
};
const std::vector<Box> kBoxes = {
    {180, 90, 360, 270}, {500, 750, 1000, 751}, {1000, 1750, 1250, 1800}};

std::string picturePage() {
  std::string ps = "<< /PageSize [612 792] >> setpagedevice\n";
  for (const Box& b : kBoxes) {
    ps += std::to_string(b.x0 * 0.4) + " " + std::to_string(792 - b.y1 * 0.4) + " " +
          std::to_string((b.x1 - b.x0) * 0.4) + " " + std::to_string((b.y1 - b.y0) * 0.4) +
          " rectfill\n";
  }
  return ps + "showpage\n";
}

Dots pictureDots() {
  Dots dots;
  for (const Box& b : kBoxes) {
    for (int y = b.y0; y < b.y1; ++y) {
      for (int x = b.x0; x < b.x1; ++x) dots.insert({x, y});
    }
  }
  return dots;
}

std::vector<std::string> numberedLines(int count, const std::string& what) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(what + " " + std::to_string(i) + ": (a) {b}");
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class PrinterAppPdfTest : public PrinterAppTest {
 protected:
  void SetUp() override {
    PrinterAppTest::SetUp();
    if (HasFatalFailure()) return;
    addPrinter("epson", "escp24", printer_.setting());
  }
  // The bytes of the PDF printed, which must have completed.
  std::string printed(const std::string& pdf) {
    return nextJob(printJob(app_, "epson", pdf, "application/pdf"));
  }
};

TEST_F(PrinterAppPdfTest, ATextPageThenAPicturePrintOneInTextModeAndOneInGraphics) {
  EXPECT_NE(attribute(app_, "epson", "document-format-supported").find("application/pdf"),
            std::string::npos);
  const std::string pdf = app_.dir().file("two.pdf");
  const std::vector<std::string> lines = numberedLines(20, "Row");
  writeGhostscriptPdf(pdf, courierPage(lines) + picturePage());
  const std::string bytes = printed(pdf);
  const std::size_t picture = bytes.find("\x1B*");
  ASSERT_NE(picture, std::string::npos);
  const std::string text = bytes.substr(0, picture);
  const std::vector<std::vector<std::string>> pages = printedLines(text);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], lines);
  const DotPages dots = readDots(bytes.substr(text.rfind("\x1B@")), escp::kModel24Pin);
  EXPECT_EQ(faultsOf(dots), "");
  ASSERT_EQ(dots.pages.size(), 1u);
  EXPECT_EQ(dots.pages[0], pictureDots());
  const std::string log = app_.log();
  EXPECT_NE(log.find("Page 1: text mode, text at 10 cpi, 6 lines per inch, 20 lines."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Page 2: graphics, because it has drawn shapes."), std::string::npos);
}

// The 9-pin driver takes PDF too: its text pages in its feeds of 1/216 in, its pictures in
// bands of 120 x 72 dpi.
TEST_F(PrinterAppPdfTest, ANinePinPrinterPrintsPdfInItsOwnUnits) {
  addPrinter("nine", "escp9", "output:nine.prn");
  EXPECT_NE(attribute(app_, "nine", "document-format-supported").find("application/pdf"),
            std::string::npos);
  const std::string pdf = app_.dir().file("two.pdf");
  const std::vector<std::string> lines = numberedLines(12, "Row");
  writeGhostscriptPdf(pdf, courierPage(lines) + picturePage());
  const int job = printJob(app_, "nine", pdf, "application/pdf");
  ASSERT_EQ(app_.waitForJobEnd("nine", job), "completed") << app_.log();
  const std::string bytes = readFile(app_.outputFile("nine.prn"));
  const std::size_t picture = bytes.find("\x1B*");
  ASSERT_NE(picture, std::string::npos);
  EXPECT_EQ(printedLines(bytes.substr(0, picture), escp::kModel9Pin),
            std::vector<std::vector<std::string>>{lines});
  const DotPages dots =
      readDots(bytes.substr(bytes.rfind("\x1B@", picture)), escp::kModel9Pin, {120, 72, 30});
  EXPECT_EQ(faultsOf(dots), "");
  ASSERT_EQ(dots.pages.size(), 1u);
  // The first square, from 1 in to 2 in across and 1/2 in to 1 1/2 in down, dot for dot.
  Dots square, expected;
  for (const auto& dot : dots.pages[0]) {
    if (dot.first < 300 && dot.second < 200) square.insert(dot);
  }
  for (int y = 36; y < 108; ++y) {
    for (int x = 120; x < 240; ++x) expected.insert({x, y});
  }
  EXPECT_EQ(square, expected);
}

TEST_F(PrinterAppPdfTest, TextPastThePrintableWidthIsDrawnNotCut) {
  const std::string pdf = app_.dir().file("wide.pdf");
  writeGhostscriptPdf(pdf, courierPage({"a short line", std::string(81, 'w')}));
  const std::string bytes = printed(pdf);
  EXPECT_NE(bytes.find("\x1B*"), std::string::npos);
  EXPECT_TRUE(printedLines(bytes).at(0).empty());
  EXPECT_NE(app_.log().find("Page 1: graphics, because its text runs past the printable width: "
                            "81 columns at 10 cpi, where the printer has 80."),
            std::string::npos)
      << app_.log();
}

TEST_F(PrinterAppPdfTest, APdfThatCannotBePrintedAbortsItsJobWithTheReason) {
  const std::string page = "<< /PageSize [612 792] >> setpagedevice showpage\n";
  writeFile(app_.dir().file("broken.pdf"), "%PDF-1.4\n1 0 obj << /Type /Catalog >>\n");
  writeGhostscriptPdf(app_.dir().file("locked.pdf"), page,
                      {"-sOwnerPassword=owner", "-sUserPassword=user"});
  // Past the 200 in a PDF's page may be.
  writeGhostscriptPdf(app_.dir().file("huge.pdf"),
                      "<< /PageSize [15000 15000] >> setpagedevice 0 0 72 72 rectfill showpage\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"broken.pdf", "not a PDF that can be read"},
      {"locked.pdf", "encrypted and needs a password"},
      {"huge.pdf", "Page 1 is 208.3 x 208.3 in, larger than a PDF's page may be"},
  };
  for (const auto& [file, reason] : cases) {
    const int job = printJob(app_, "epson", app_.dir().file(file), "application/pdf");
    EXPECT_EQ(app_.waitForJobEnd("epson", job), "aborted") << file << app_.log();
    EXPECT_NE(attribute(app_, "epson", "job-state-message", job).find(reason), std::string::npos)
        << file << ": " << attribute(app_, "epson", "job-state-message", job);
  }
  // None of them sent the printer a byte, and it prints the next job as ever.
  const std::string pdf = app_.dir().file("fine.pdf");
  writeGhostscriptPdf(pdf, courierPage({"fine"}));
  EXPECT_EQ(printedLines(printed(pdf)), std::vector<std::vector<std::string>>{{"fine"}});
  EXPECT_EQ(printer_.jobs().size(), 1u);
}

// A CUPS client's driverless queue sends PDF: a text file in texttopdf's pages prints in text
// mode, a PDF's picture as bit images, and -o raw reaches text mode with the printer's defaults.
TEST(PrinterAppPdfCups, ACupsClientsTextPrintsInTextModeAndItsPicturesInGraphics) {
  RawPrinter printer;
  ASSERT_TRUE(printer.ok());
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_TRUE(app.start()) << app.log();
  ASSERT_EQ(app.addPrinter("epson", "escp24", printer.setting()).status, 0);
  CupsServer cups;
  if (cups.missing()) GTEST_SKIP() << cups.why();
  ASSERT_TRUE(cups.ok()) << cups.why();
  const CommandResult added = cups.run(
      {"/usr/sbin/lpadmin", "-p", "epson", "-E", "-v", app.printerUri("epson"), "-m", "everywhere"},
      "", 60000);
  ASSERT_EQ(added.status, 0) << added.output;
  const std::vector<std::string> lines = numberedLines(150, "Line");
  const std::string text = app.dir().file("report.txt");
  writeFile(text, joined(lines));
  const std::string pdf = app.dir().file("picture.pdf");
  writeGhostscriptPdf(pdf, picturePage());
  const std::string letter = app.dir().file("letter.txt");
  writeFile(letter, "Dear reader,\nthis went raw.\n");
  const std::string accented = app.dir().file("accented.txt");
  writeFile(accented, "S\xC3\x83O PAULO\n");
  // The printer's defaults choose the face and the table of every text page.
  ASSERT_EQ(app.run({"modify", "-d", "epson", "-o", "escp-typeface-default=courier", "-o",
                     "escp-code-page-default=pc850"})
                .status,
            0);
  const std::vector<std::vector<std::string>> jobs = {{"lp", "-d", "epson", text},
                                                      {"lp", "-d", "epson", pdf},
                                                      {"lp", "-d", "epson", "-o", "raw", letter},
                                                      {"lp", "-d", "epson", accented}};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const CommandResult lp = cups.run(jobs[i]);
    ASSERT_EQ(lp.status, 0) << lp.output;
    ASSERT_TRUE(printer.waitForJobs(i + 1, 120000)) << app.log();
  }
  const std::vector<std::string> got = printer.jobs();
  // The text: no bit image, every line in order, one form feed for each of texttopdf's pages.
  EXPECT_EQ(got[0].find("\x1B*"), std::string::npos);
  const std::vector<std::vector<std::string>> pages = printedLines(got[0]);
  std::vector<std::string> all;
  for (const auto& page : pages) all.insert(all.end(), page.begin(), page.end());
  EXPECT_EQ(all, lines);
  EXPECT_GE(pages.size(), 2u);
  EXPECT_EQ(static_cast<std::size_t>(std::count(got[0].begin(), got[0].end(), '\f')), pages.size());
  const std::string log = app.log();
  for (std::size_t page = 1; page <= pages.size(); ++page) {
    EXPECT_NE(log.find("Page " + std::to_string(page) + ": text mode, text at 10 cpi"),
              std::string::npos)
        << log;
  }
  // The picture, dot for dot.
  const DotPages dots = readDots(got[1], escp::kModel24Pin);
  EXPECT_EQ(faultsOf(dots), "");
  ASSERT_EQ(dots.pages.size(), 1u);
  EXPECT_EQ(dots.pages[0], pictureDots());
  // -o raw: the printer's own text mode, from its reset.
  EXPECT_EQ(got[2].substr(0, 2), "\x1B@");
  // The accented text: in Courier, the A with tilde as PC850's own code after its table is
  // put in force.
  const EscpRun accentedRun = runEscp(got[3]);
  ASSERT_EQ(accentedRun.pages.size(), 1u);
  std::u32string printedText;
  for (const escp::Glyph& g : accentedRun.pages[0].glyphs) {
    printedText += g.character;
    EXPECT_EQ(g.face, escp::Typeface::Courier);
  }
  EXPECT_EQ(printedText, U"SÃO PAULO");
  EXPECT_NE(got[3].find("\xC7O PAULO"), std::string::npos);
  EXPECT_EQ(printedLines(got[2]),
            (std::vector<std::vector<std::string>>{{"Dear reader,", "this went raw."}}));
}

}  // namespace
}  // namespace quill::testing
