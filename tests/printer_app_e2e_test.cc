// quillmnu-printer-app end to end: its server on loopback with a scratch spool, printers on a
// loopback raw printer and on its output folder, reached by ipptool, its own sub-commands, a
// CUPS client of the tests' own scheduler and the menu program.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "printer/printer_commands.h"
#include "printer_app/bit_image_bands.h"
#include "printer_app/job_setup.h"
#include "support/cups_server.h"
#include "support/escp_dots.h"
#include "support/faulty_printer.h"
#include "support/files.h"
#include "support/loopback_listener.h"
#include "support/printer_app.h"
#include "support/program_checks.h"
#include "support/raw_printer.h"
#include "support/wait_until.h"

namespace quill::testing {
namespace {

using testing::readFile;
using testing::waitUntil;
using testing::writeFile;

std::string entryText(const std::vector<int>& entries) {
  const printer_app::Bytes bytes = printer_app::entryBytes(entries);
  return {bytes.begin(), bytes.end()};
}

class PrinterAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer_.ok());
    ASSERT_TRUE(app_.start()) << app_.log();
  }
  void addPrinter(const std::string& name, const std::string& driver, const std::string& uri) {
    const CommandResult added = app_.addPrinter(name, driver, uri);
    ASSERT_EQ(added.status, 0) << added.output << app_.log();
  }
  // The bytes of the next job the raw printer takes, once the app has settled it.
  std::string nextJob(int job, const std::string& printer = "epson") {
    EXPECT_NE(job, 0);
    EXPECT_EQ(app_.waitForJobEnd(printer, job), "completed") << app_.log();
    const std::size_t before = seen_++;
    if (!printer_.waitForJobs(seen_, 20000)) return "(no job reached the printer)";
    return printer_.jobs()[before];
  }

  RawPrinter printer_;
  PrinterApp app_{QUILLMNU_PRINTER_APP_BINARY};
  std::size_t seen_ = 0;
};

TEST_F(PrinterAppTest, PassesTheIppConformanceTests) {
  addPrinter("epson", "escp24", printer_.setting());
  // The documents the test files print, in the folder ipptool runs in; those in formats the
  // printer does not take are skipped by the tests themselves.
  const std::string dir = app_.dir().path();
  writeFile(dir + "/testfile.txt", "A line of text.\nAnother one.\n");
  ASSERT_EQ(app_.runProgram({"gzip", "-k", dir + "/testfile.txt"}).status, 0);
  for (const char* pdf : {"document-a4.pdf", "document-letter.pdf"}) {
    writeFile(dir + "/" + pdf, readFile("/usr/share/cups/data/default.pdf"));
  }
  for (const char* ps : {"document-a4.ps", "document-letter.ps"}) {
    writeFile(dir + "/" + ps, "%!PS\nshowpage\n");
  }
  writeFile(dir + "/picture.ps", "%!PS\n72 72 200 300 rectfill showpage\n");
  for (const auto& [name, device] : {std::pair{"color.jpg", "jpeg"}, {"gray.jpg", "jpeggray"}}) {
    const CommandResult made = app_.runProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                                std::string("-sDEVICE=") + device, "-r20", "-o",
                                                dir + "/" + name, dir + "/picture.ps"});
    ASSERT_EQ(made.status, 0) << made.output;
  }
  // printer-up-time counts whole seconds: the test wants it past 0.
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string upTime = attribute(app_, "epson", "printer-up-time");
        return !upTime.empty() && !upTime.ends_with("= 0");
      },
      5000, 100));
  const CommandResult r = app_.runProgram(
      {"env", "-C", dir, "ipptool", "-tI", "-f", "testfile.txt", "-V", "2.0",
       app_.printerUri("epson"), "/usr/share/cups/ipptool/ipp-1.1.test",
       "/usr/share/cups/ipptool/ipp-2.0.test", "/usr/share/cups/ipptool/ipp-everywhere.test"},
      240000);
  // PAPPL 1.3 answers Print-Job of a held job without job-state-reasons (its reason,
  // job-hold-until-specified, has no keyword there): the one failure, PAPPL's own.
  std::set<std::string> failed;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[FAIL]") == std::string::npos) continue;
    const std::size_t name = line.find_first_not_of(' ');
    failed.insert(line.substr(name, line.find("  ", name) - name));
  }
  EXPECT_EQ(failed, std::set<std::string>{"Print-Job with job-hold-until"}) << r.output;
  EXPECT_NE(r.output.find("Required Operations and Attributes     [PASS]"), std::string::npos);
}

TEST_F(PrinterAppTest, RawJobsReachThePrinterByteForByte) {
  addPrinter("epson", "escp24", printer_.setting());
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 7 % 256);
  const std::string file = app_.dir().file("raw.prn");
  writeFile(file, bytes);
  EXPECT_EQ(nextJob(printJob(app_, "epson", file, "application/vnd.cups-raw")), bytes);
  // application/octet-stream that is not text (it holds ESC) is raw too.
  EXPECT_EQ(nextJob(printJob(app_, "epson", file, "application/octet-stream")), bytes);
  EXPECT_EQ(
      nextJob(printJob(app_, "epson", file, "application/vnd.cups-raw", {"integer copies 2"})),
      bytes + bytes);
  // Wherever its first command is: 400 plain lines, far past the 8 KiB that PAPPL types a
  // document by, then ESC E.
  std::string report;
  for (int i = 1; i <= 400; ++i) report += "report line " + std::to_string(i) + " of 400\r\n";
  report +=
      "\x1B"
      "E BOLD \x1B"
      "F\r\n";
  const std::string reportFile = app_.dir().file("report.prn");
  writeFile(reportFile, report);
  const std::string got = nextJob(printJob(app_, "epson", reportFile, "application/octet-stream"));
  EXPECT_TRUE(got == report) << got.size() << " bytes, beginning " << got.substr(0, 40);
}

TEST_F(PrinterAppTest, TextPrintsInTextModeWithEachVendorOption) {
  addPrinter("epson", "escp24", printer_.setting());
  std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e\tTab\n";
  for (int i = 2; i <= 70; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string file = app_.dir().file("report.txt");
  writeFile(file, text);
  const std::string pc437 = "\x1Bt\x01";
  const std::string body =
      "Gr\x81\xE1"
      "e   Tab\r\n";
  struct Case {
    std::vector<std::string> attributes;
    std::vector<int> entries;
    std::string pageLength;
  };
  const std::vector<Case> cases = {
      {{},
       {30, 7, 4},
       "\x1B"
       "C\x42"},
      {{"keyword escp-typeface courier"},
       {32, 7, 4},
       "\x1B"
       "C\x42"},
      {{"keyword escp-typeface orator", "enum print-quality 3"},
       {37, 7, 4},
       "\x1B"
       "C\x42"},
      {{"integer escp-pitch 17"},
       {30, 10, 4},
       "\x1B"
       "C\x42"},
      {{"integer escp-line-spacing 8"},
       {30, 7, 5},
       "\x1B"
       "C\x58"},
      {{"boolean escp-emphasized true"},
       {30, 7, 4, 18},
       "\x1B"
       "C\x42"},
      {{"boolean escp-double-strike true"},
       {30, 7, 4, 16},
       "\x1B"
       "C\x42"},
      {{"boolean escp-italic true"},
       {30, 7, 4, 24},
       "\x1B"
       "C\x42"},
      {{"keyword escp-character-style outline-shadow"},
       {30, 7, 4, 29},
       "\x1B"
       "C\x42"},
      {{"keyword media na_fanfold-eur_8.5x12in"},
       {30, 7, 4},
       "\x1B"
       "C\x48"},
      // Text runs along the paper whatever the orientation asked, and the job's log says so.
      {{"enum orientation-requested 4"},
       {30, 7, 4},
       "\x1B"
       "C\x42"},
  };
  for (const Case& c : cases) {
    const std::string got = nextJob(printJob(app_, "epson", file, "text/plain", c.attributes));
    const std::string head = "\x1B@" + entryText(c.entries) + c.pageLength + pc437;
    EXPECT_EQ(got.substr(0, head.size() + body.size()), head + body)
        << ::testing::PrintToString(c.attributes);
    // 70 lines: at 6 lines an inch on 11 in, a form feed after line 66 and one at the end.
    const long feeds = std::count(got.begin(), got.end(), '\f');
    EXPECT_EQ(feeds, c.pageLength ==
                             "\x1B"
                             "C\x42"
                         ? 2
                         : 1)
        << ::testing::PrintToString(c.attributes);
    EXPECT_EQ(got.back(), '\f');
  }
  EXPECT_NE(app_.log().find("orientation-requested=landscape ignored: text prints portrait"),
            std::string::npos);
  // The sub-command's own -o options, and a document typed as text by its content.
  const CommandResult submitted =
      app_.run({"submit", "-d", "epson", "-o", "escp-typeface=prestige", file});
  ASSERT_EQ(submitted.status, 0) << submitted.output;
  ASSERT_TRUE(printer_.waitForJobs(++seen_, 20000));
  const std::string prestige = "\x1B@" + entryText({33, 7, 4});
  EXPECT_EQ(printer_.jobs().back().substr(0, prestige.size()), prestige);
}

// escp-code-page: the job's table, else the printer's default, assigned and selected after the
// setup, the text as that table's bytes, and what it lacks as '?' with the job's log saying so.
TEST_F(PrinterAppTest, TextPrintsInTheCodePageOfTheJobOrThePrinter) {
  addPrinter("epson", "escp24", printer_.setting());
  EXPECT_NE(attribute(app_, "epson", "escp-code-page-supported")
                .find("pc437,pc850,pc852,pc858,pc860,pc863,pc865,pc866"),
            std::string::npos);
  const std::string file = app_.dir().file("letters.txt");
  writeFile(file, "\xC3\x83o \xE2\x82\xAC \xD0\x96\n");  // Ão € Ж
  const std::string setup = "\x1B@" + entryText({30, 7, 4}) + "\x1B" + "C\x42";
  const std::string pc850 =
      nextJob(printJob(app_, "epson", file, "text/plain", {"keyword escp-code-page pc850"}));
  EXPECT_EQ(pc850.substr(0, setup.size() + 19),
            setup + std::string("\x1B(t\x03\x00\x01\x03\x00\x1Bt\x01", 11) + "\xC7o ? ?\r\n");
  // PAPPL's log puts a backslash before each quote.
  EXPECT_TRUE(waitUntil([&] {
    const std::string log = app_.log();
    const std::size_t at = log.find("[Job 1] 2 characters not in the printer");
    return at != std::string::npos &&
           log.find("PC850 table printed as", at) < log.find("the first on line 1.", at);
  })) << app_.log();

  const CommandResult set =
      app_.run({"modify", "-d", "epson", "-o", "escp-code-page-default=pc866"});
  ASSERT_EQ(set.status, 0) << set.output;
  const std::string pc866 = nextJob(printJob(app_, "epson", file, "text/plain"));
  EXPECT_EQ(pc866.substr(0, setup.size() + 19),
            setup + std::string("\x1B(t\x03\x00\x01\x0E\x00\x1Bt\x01", 11) + "?o ? \x86\r\n");
}

// PAPPL's own USB printers stand beside our schemes; its file:// is ours, and reaches no file
// but those of the output folder; a URI of ours that names nothing is refused at once.
TEST_F(PrinterAppTest, DeviceSchemesOursAndPapplsReachOnlyWhatTheyName) {
  EXPECT_EQ(app_.addPrinter("usb", "escp24", "usb://EPSON/LX-350?serial=1").status, 0);
  const std::string elsewhere = app_.dir().file("elsewhere");
  for (const std::string& uri :
       std::vector<std::string>{"file://" + elsewhere, "lp:/etc/passwd", "output:../state",
                                "serial:/dev/ttyS0?baud=1"}) {
    const CommandResult added = app_.addPrinter("bad", "escp24", uri);
    EXPECT_NE(added.status, 0) << uri;
  }
  EXPECT_NE(::access(elsewhere.c_str(), F_OK), 0);
  // Said before the server is asked, whose own words name the driver or an attribute.
  const std::pair<std::string, std::string> said[] = {
      {"bogus:/x", "bogus:/x: no such kind of device (lp:, serial:"},
      {"output:../state", "output:../state: not a file name of the output folder"},
      {"lp:/dev/usb/lp99", "lp:/dev/usb/lp99: no such device (is the printer connected"},
  };
  for (const auto& [uri, words] : said) {
    const CommandResult added = app_.addPrinter("bad", "escp24", uri);
    EXPECT_EQ(added.status, 1) << uri;
    EXPECT_NE(added.output.find("quillmnu-printer-app: add: " + words), std::string::npos)
        << added.output;
  }
  EXPECT_EQ(app_.run({"printers"}).output.find("bad"), std::string::npos);

  // As PAPPL's own takes them: a file that is there (appended to), or a folder (a file a job).
  writeFile(app_.outputFile("file.prn"), "");
  addPrinter("file", "escp24", "file://" + app_.outputFile("file.prn"));
  addPrinter("folder", "escp24", "file://" + app_.outputFile(""));
  const std::string file = app_.dir().file("raw.prn");
  writeFile(file, "\x1B@file");
  for (const char* printer : {"file", "folder"}) {
    const int job = printJob(app_, printer, file, "application/vnd.cups-raw");
    EXPECT_EQ(app_.waitForJobEnd(printer, job), "completed") << printer;
  }
  EXPECT_EQ(readFile(app_.outputFile("file.prn")), "\x1B@file");
  EXPECT_EQ(readFile(app_.outputFile("1-Untitled.prn")), "\x1B@file");
}

// Prints the bytes as a raw job and expects it aborted, its message saying `says`.
void expectRawJobAborted(const PrinterApp& app, const std::string& printer,
                         const std::string& bytes, const std::string& says) {
  const std::string file = app.dir().file("aborted.prn");
  writeFile(file, bytes);
  const int job = printJob(app, printer, file, "application/vnd.cups-raw");
  EXPECT_EQ(app.waitForJobEnd(printer, job), "aborted") << app.log();
  const std::string message = attribute(app, printer, "job-state-message", job);
  EXPECT_NE(message.find(says), std::string::npos) << message;
}

// A program's standard output.
std::string outputOf(const PrinterApp& app, const std::vector<std::string>& argv) {
  const CommandResult r = app.runProgram(argv);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// The preview: each job a PDF of its own in the printer's folder, the ESC/P read as the printer
// reads it: the text job's lines read back, a raw job's form feeds are its sheets. A folder that
// cannot be made aborts the job with the reason.
TEST_F(PrinterAppTest, APreviewWritesEachJobAsAPdf) {
  addPrinter("pages", "escp24", "preview:pages");
  const std::string text = app_.dir().file("note.txt");
  writeFile(text, "Dear reader,\nthis is a preview.\n");
  EXPECT_EQ(app_.waitForJobEnd("pages", printJob(app_, "pages", text, "text/plain",
                                                 {"keyword escp-typeface courier"})),
            "completed")
      << app_.log();
  const std::string raw = app_.dir().file("sheets.prn");
  writeFile(raw, "\x1B@one\r\n\fand two\r\n\f");
  EXPECT_EQ(app_.waitForJobEnd("pages", printJob(app_, "pages", raw, "application/vnd.cups-raw")),
            "completed");
  const std::string folder = app_.outputFile("pages");
  EXPECT_EQ(outputOf(app_, {"pdftotext", folder + "/1-Untitled.pdf", "-"}),
            "Dear reader,\nthis is a preview.\n\n\f");
  EXPECT_EQ(outputOf(app_, {"pdftotext", folder + "/2-Untitled.pdf", "-"}),
            "one\n\n\fand two\n\n\f");
  // Nothing else is left in the folder: no temporary file beside a document.
  EXPECT_EQ(outputOf(app_, {"ls", "-A", folder}), "1-Untitled.pdf\n2-Untitled.pdf\n");

  writeFile(app_.outputFile("blocked"), "");
  addPrinter("blocked", "escp24", "preview:blocked");
  const int job = printJob(app_, "blocked", raw, "application/vnd.cups-raw");
  EXPECT_EQ(app_.waitForJobEnd("blocked", job), "aborted");
  EXPECT_NE(attribute(app_, "blocked", "job-state-message", job).find("Not a directory"),
            std::string::npos)
      << attribute(app_, "blocked", "job-state-message", job);
}

// A preview draws no more pages of a job than its limit (-o preview-page-limit): a stream of
// form feeds past it aborts the job saying why, and leaves no document, while a job within the
// limit is drawn whole. A limit that is no number stops the server at its start.
TEST(PrinterAppPreview, AJobOfMorePagesThanThePreviewsLimitIsAborted) {
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  app.addServerOption("preview-page-limit=5");
  ASSERT_TRUE(app.start()) << app.log();
  ASSERT_EQ(app.addPrinter("pages", "escp24", "preview:pages").status, 0);
  expectRawJobAborted(app, "pages", "\x1B@" + std::string(100000, '\f'),
                      "the document has more than 5 pages, the preview's limit");
  const std::string five = app.dir().file("five.prn");
  writeFile(five, "\x1B@" + std::string(5, '\f'));
  EXPECT_EQ(app.waitForJobEnd("pages", printJob(app, "pages", five, "application/vnd.cups-raw")),
            "completed");
  const std::string folder = app.outputFile("pages");
  EXPECT_EQ(outputOf(app, {"ls", "-A", folder}), "2-Untitled.pdf\n");
  EXPECT_NE(outputOf(app, {"pdfinfo", folder + "/2-Untitled.pdf"}).find("Pages:           5\n"),
            std::string::npos);
  ASSERT_TRUE(app.stop());

  const CommandResult refused =
      app.run({"server", "-o", "server-port=" + std::to_string(freeLoopbackPort()), "-o",
               "spool-directory=" + app.dir().file("other"), "-o", "preview-page-limit=0"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("preview-page-limit '0' is not a number of pages from 1"),
            std::string::npos)
      << refused.output;
}

// A page of 1-bit PWG raster on letter paper at 180 dpi, written with libcups' raster API.
void writePwgRaster(const std::string& path, const Dots& dots, int width, int height) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  cups_page_header2_t header;
  cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_letter_8.5x11in"), "black_1", 180, 180,
                          "one-sided", nullptr);
  std::vector<std::vector<unsigned char>> rows(height,
                                               std::vector<unsigned char>(header.cupsBytesPerLine));
  for (const auto& [x, y] : dots) rows[y][x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  EXPECT_EQ(static_cast<int>(header.cupsWidth), width);
  EXPECT_EQ(static_cast<int>(header.cupsHeight), height);
  cupsRasterWriteHeader2(raster, &header);
  for (auto& row : rows) cupsRasterWritePixels(raster, row.data(), header.cupsBytesPerLine);
  cupsRasterClose(raster);
  ::close(fd);
}

TEST_F(PrinterAppTest, RasterPrintsAsBitImageBandsThatGiveThePictureSent) {
  addPrinter("epson", "escp24", printer_.setting());
  // Letter at 180 dpi; the head's first column stands at the 1/4 in margin (45 dots) and it
  // reaches 8 in (1440 dots).
  const int width = 1530, height = 1980, margin = 45;
  Dots dots;
  std::mt19937 random(11);
  for (int i = 0; i < 4000; ++i) {
    dots.insert({margin + static_cast<int>(random() % 1440), static_cast<int>(random() % 1500)});
  }
  for (int x = 100; x < 700; ++x) dots.insert({x, 1900});  // a rule after blank bands
  const std::string file = app_.dir().file("page.pwg");
  writePwgRaster(file, dots, width, height);
  const std::string got = nextJob(printJob(app_, "epson", file, "image/pwg-raster"));
  EXPECT_EQ(got.substr(0, 5),
            "\x1B@\x1B"
            "C\x42");  // a page of 66 lines of 1/6 in
  const DotPages pages = readDots(got, escp::kModel24Pin, {180, 180, margin});
  EXPECT_EQ(faultsOf(pages), "");
  ASSERT_EQ(pages.pages.size(), 1u);
  EXPECT_EQ(pages.pages[0], dots);
  // The blank bands between the picture and the rule are fed over, not printed.
  EXPECT_NE(got.find("\x1BJ\xFF"), std::string::npos);
}

TEST_F(PrinterAppTest, ImagesAreDitheredIntoBands) {
  addPrinter("epson", "escp24", printer_.setting());
  addPrinter("nine", "escp9", "output:nine.prn");
  // A black rectangle in the left half of the page, as PNG and JPEG.
  const std::string ps = app_.dir().file("half.ps");
  writeFile(ps, "%!PS\n<< /PageSize [612 792] >> setpagedevice 0 0 306 792 rectfill showpage\n");
  // 1-bit grey PNG printed solid black when PAPPL decoded it.
  for (const auto& [name, device] :
       {std::pair{"half.png", "pnggray"}, {"half.jpg", "jpeggray"}, {"mono.png", "pngmono"}}) {
    const std::string image = app_.dir().file(name);
    const CommandResult made =
        app_.runProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                         std::string("-sDEVICE=") + device, "-r30", "-o", image, ps});
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string format = std::string(name).ends_with("png") ? "image/png" : "image/jpeg";
    const DotPages pages =
        readDots(nextJob(printJob(app_, "epson", image, format)), escp::kModel24Pin);
    EXPECT_EQ(faultsOf(pages), "") << name;
    ASSERT_EQ(pages.pages.size(), 1u) << name;
    // Nearly every dot of the left half, none of the right, wherever scaling puts the edge.
    long left = 0, right = 0;
    for (const auto& [x, y] : pages.pages[0]) (x < 765 ? left : right) += 1;
    EXPECT_GT(left, 700L * 1900 * 9 / 10) << name;
    EXPECT_LT(right, 720L * 1900 / 20) << name;
  }
  // The 9-pin driver: ESC * 1 bands of 8 dots, 120 dpi across and 72 down.
  const int job = printJob(app_, "nine", app_.dir().file("half.png"), "image/png");
  EXPECT_EQ(app_.waitForJobEnd("nine", job), "completed");
  const DotPages nine =
      readDots(readFile(app_.outputFile("nine.prn")), escp::kModel9Pin, {120, 72, 30});
  EXPECT_EQ(faultsOf(nine), "");
  ASSERT_EQ(nine.pages.size(), 1u);
  long left = 0, right = 0;
  for (const auto& [x, y] : nine.pages[0]) (x < 510 ? left : right) += 1;
  EXPECT_GT(left, 100000L);
  EXPECT_LT(right, left / 20);
}

// A request of ipptool's to the server's system service; its output.
CommandResult systemRequest(const PrinterApp& app, const std::string& operation,
                            const std::string& attributes) {
  const std::string test =
      "{\nOPERATION " + operation +
      "\nGROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
      "ATTR naturalLanguage attributes-natural-language en\nATTR uri system-uri $uri\n" +
      attributes + "ATTR name requesting-user-name tester\nSTATUS successful-ok\n}\n";
  const std::string testFile = app.dir().file("system.test");
  writeFile(testFile, test);
  return app.runProgram(
      {"ipptool", "-t", "ipp://127.0.0.1:" + std::to_string(app.port()) + "/ipp/system", testFile});
}

// Each entry of --send is a command of its own, so a job of its own, as through a raw queue. A
// printer deleted and made again numbers its jobs from 1 again, and they print all the same.
TEST_F(PrinterAppTest, TheMenuProgramSendsThroughItAsThroughARawQueue) {
  const std::vector<std::string> entries = {"\x12\r\n\x1BM\r\n",
                                            "\x1B"
                                            "E\r\n"};
  for (int printerId = 1; printerId <= 2; ++printerId) {
    addPrinter("epson", "escp24", printer_.setting());
    const CommandResult sent =
        app_.runProgram({QUILLMNU_BINARY, "-d", app_.printerUri("epson"), "--send", "8,18"});
    EXPECT_EQ(sent.status, 0) << sent.output << app_.log();
    // Done at the menu program means done at the printer: both connections have ended.
    ASSERT_TRUE(printer_.waitForJobs(2 * printerId, 2000)) << app_.log();
    const std::vector<std::string> jobs = printer_.jobs();
    EXPECT_EQ(std::vector<std::string>(jobs.end() - 2, jobs.end()), entries);
    // PAPPL 1.3's delete sub-command reads the printer-id that it reports as 0 for a printer
    // made since the start: the system service is asked with the printer's own.
    const CommandResult deleted = systemRequest(
        app_, "Delete-Printer", "ATTR integer printer-id " + std::to_string(printerId) + "\n");
    ASSERT_EQ(deleted.status, 0) << deleted.output;
  }
}

TEST_F(PrinterAppTest, TenClientsAtOnceEachGetTheirJobWholeAndInTurn) {
  addPrinter("epson", "escp24", printer_.setting());
  std::set<std::string> sent;
  std::vector<RunningCommand> clients;
  for (int i = 0; i < 10; ++i) {
    std::string bytes(200000, static_cast<char>('A' + i));
    bytes.insert(0, "\x1B@client " + std::to_string(i));
    const std::string file = app_.dir().file("job" + std::to_string(i) + ".prn");
    writeFile(file, bytes);
    sent.insert(bytes);
    clients.push_back(
        app_.beginProgram({QUILLMNU_BINARY, "-d", app_.printerUri("epson"), "--print", file}));
  }
  for (RunningCommand& client : clients) {
    const CommandResult r = finishCommand(client, 60000);
    EXPECT_EQ(r.status, 0) << r.output;
  }
  ASSERT_TRUE(printer_.waitForJobs(10, 30000));
  const std::vector<std::string> jobs = printer_.jobs();
  EXPECT_EQ(std::set<std::string>(jobs.begin(), jobs.end()), sent);
  EXPECT_EQ(jobs.size(), 10u);
}

TEST_F(PrinterAppTest, PrintersAndTheirDefaultsSurviveARestart) {
  addPrinter("epson", "escp24", printer_.setting());
  const CommandResult set =
      app_.run({"modify", "-d", "epson", "-o", "escp-typeface-default=courier", "-o",
                "escp-pitch-default=15"});
  ASSERT_EQ(set.status, 0) << set.output;
  ASSERT_TRUE(app_.stop());
  ASSERT_TRUE(app_.start()) << app_.log();
  EXPECT_NE(app_.run({"printers"}).output.find("epson"), std::string::npos);
  const std::string file = app_.dir().file("note.txt");
  writeFile(file, "after the restart\n");
  const std::string got = nextJob(printJob(app_, "epson", file, "text/plain"));
  const std::string courier15 = "\x1B@" + entryText({32, 9, 4});
  EXPECT_EQ(got.substr(0, courier15.size()), courier15);
  // A job's own value goes before the printer's default.
  const std::string elite =
      nextJob(printJob(app_, "epson", file, "text/plain", {"integer escp-pitch 12"}));
  const std::string courier12 = "\x1B@" + entryText({32, 8, 4});
  EXPECT_EQ(elite.substr(0, courier12.size()), courier12);
}

TEST(PrinterAppFaults, ADeviceThatFailsMidJobAbortsItAndItIsNeverPrintedLater) {
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  // The output file's second and third writes fail with EIO: the first job stops after its first
  // block of 64 KiB, and the menu program's job after it fails whole.
  for (const auto& [name, value] : faultEnvironment(app.outputFile("out.prn"))) {
    app.addServerEnvironment(name + "=" + value);
  }
  app.addServerEnvironment("QUILLMNU_FAULT_WRITES=2:5,3:5");
  ASSERT_TRUE(app.start()) << app.log();
  ASSERT_EQ(app.addPrinter("out", "escp24", "output:out.prn").status, 0);
  std::string big(200000, 'x');
  big.insert(0, "\x1B@");
  const std::string file = app.dir().file("big.prn");
  writeFile(file, big);

  const int job = printJob(app, "out", file, "application/vnd.cups-raw");
  EXPECT_EQ(app.waitForJobEnd("out", job), "aborted") << app.log();
  EXPECT_NE(attribute(app, "out", "job-state-message", job)
                .find("Device I/O error (Input/output error): the printer took 65536 of 200002 "
                      "bytes"),
            std::string::npos)
      << attribute(app, "out", "job-state-message", job);
  EXPECT_NE(attribute(app, "out", "printer-state-reasons").find("other"), std::string::npos);

  const CommandResult sent =
      app.runProgram({QUILLMNU_BINARY, "-d", app.printerUri("out"), "--send", "1"});
  EXPECT_EQ(sent.status, 1) << sent.output;

  // The device works again: the next job prints whole, and nothing of the aborted ones follows.
  const std::string small = app.dir().file("small.prn");
  writeFile(small, "\x1B@after");
  EXPECT_EQ(app.waitForJobEnd("out", printJob(app, "out", small, "application/vnd.cups-raw")),
            "completed");
  const std::string expected = big.substr(0, 65536) + "\x1B@after";
  waitUntil([&] { return readFile(app.outputFile("out.prn")) == expected; });
  EXPECT_EQ(readFile(app.outputFile("out.prn")), expected);
  EXPECT_EQ(attribute(app, "out", "printer-state-reasons").find("other"), std::string::npos);
}

// A network printer's job is done when the printer has read it all and closed its side: one
// that takes a little and drops the connection leaves the job aborted, whatever the kernel took,
// and the printer's reasons say why, as they do for a printer that refuses the connection.
TEST(PrinterAppFaults, ANetworkPrinterThatDropsTheJobLeavesItAborted) {
  LoopbackListener printer;
  ASSERT_TRUE(printer.ok());
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_TRUE(app.start()) << app.log();
  ASSERT_EQ(app.addPrinter("net", "escp24", printer.setting()).status, 0);
  const std::string file = app.dir().file("big.prn");
  writeFile(file, "\x1B@" + std::string(200000, 'x'));
  const int job = printJob(app, "net", file, "application/vnd.cups-raw");
  ASSERT_TRUE(printer.accept());
  EXPECT_EQ(printer.read(1000).size(), 1000u);
  printer.closeConnection();
  EXPECT_EQ(app.waitForJobEnd("net", job), "aborted") << app.log();
  EXPECT_NE(attribute(app, "net", "job-state-message", job).find("Connection reset"),
            std::string::npos)
      << attribute(app, "net", "job-state-message", job);
  EXPECT_NE(attribute(app, "net", "printer-state-reasons").find("= other"), std::string::npos);
  // A printer that refuses the connection (nothing listens on its port) is offline.
  const int closed = freeLoopbackPort();
  ASSERT_EQ(app.addPrinter("gone", "escp24", "socket://127.0.0.1:" + std::to_string(closed)).status,
            0);
  const int refused = printJob(app, "gone", file, "application/vnd.cups-raw");
  EXPECT_EQ(app.waitForJobEnd("gone", refused), "aborted") << app.log();
  EXPECT_NE(attribute(app, "gone", "job-state-message", refused).find("Connection refused"),
            std::string::npos);
  EXPECT_NE(attribute(app, "gone", "printer-state-reasons").find("= offline"), std::string::npos)
      << attribute(app, "gone", "printer-state-reasons");
}

// A job given up on a network printer that has stalled, by its cancel or by the server's stop,
// ends while the printer still stalls, and leaves nothing to print: reading again well after,
// the printer gets what it had acknowledged and then the reset, never the rest of the job.
TEST(PrinterAppFaults, AJobGivenUpOnAStalledPrinterEndsAtOnceAndPrintsNoMore) {
  enum class End { Cancel, Shutdown, Sigterm };
  for (const End end : {End::Cancel, End::Shutdown, End::Sigterm}) {
    const bool cancel = end == End::Cancel;
    SCOPED_TRACE(cancel ? "canceled" : end == End::Shutdown ? "shut down" : "SIGTERM");
    FaultyPrinter printer({.stallAfter = 1000, .stallMs = 5000, .receiveBuffer = 4096});
    ASSERT_TRUE(printer.ok());
    PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
    ASSERT_TRUE(app.start()) << app.log();
    ASSERT_EQ(app.addPrinter("net", "escp24", printer.setting()).status, 0);
    const std::string file = app.dir().file("big.prn");
    const std::string big = "\x1B@" + std::string(8 << 20, 'x');
    writeFile(file, big);
    const int job = printJob(app, "net", file, "application/vnd.cups-raw");
    ASSERT_TRUE(waitUntil(
        [&] { return attribute(app, "net", "job-state", job).ends_with("processing"); }, 10000));
    if (cancel) {
      ASSERT_EQ(app.run({"cancel", "-d", "net", "-j", std::to_string(job)}).status, 0);
      EXPECT_EQ(app.waitForJobEnd("net", job), "canceled") << app.log();
    } else {
      // Its status is not the point: PAPPL 1.3's sub-command leaks its connection, which the
      // sanitizer build reports in it. A shutdown that did not come would wait for the printer.
      if (end == End::Shutdown) app.run({"shutdown"});
      ASSERT_TRUE(app.stop()) << app.log();  // SIGTERM, and the wait for the end
    }
    EXPECT_TRUE(printer.jobs().empty()) << "the job waited for the printer to read again";
    ASSERT_TRUE(printer.waitForJobs(1, 20000));
    EXPECT_EQ(printer.resets(), 1);
    EXPECT_LT(printer.jobs()[0].size(), big.size() / 4) << "the rest of the job was sent on";
    if (!cancel) continue;
    // The printer is the queue's again: the next job prints whole, on a connection of its own.
    const std::string small = app.dir().file("small.prn");
    writeFile(small, "\x1B@after");
    EXPECT_EQ(app.waitForJobEnd("net", printJob(app, "net", small, "application/vnd.cups-raw")),
              "completed")
        << app.log();
    ASSERT_TRUE(printer.waitForJobs(2));
    EXPECT_EQ(printer.jobs()[1], "\x1B@after");
  }
}

// A symbolic link planted in the output folder, by anyone who could write there, never takes a
// job to another file of the server's user: the job is aborted saying why, and the file the link
// names is left as it was. The folder itself is private, as the spool is.
TEST(PrinterAppFaults, AJobIsNeverWrittenThroughALinkPlantedInTheOutputFolder) {
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_TRUE(app.start()) << app.log();
  const std::string victim = app.dir().file("victim");
  writeFile(victim, "kept");
  ASSERT_EQ(::symlink(victim.c_str(), app.outputFile("linked.prn").c_str()), 0);
  ASSERT_EQ(app.addPrinter("linked", "escp24", "output:linked.prn").status, 0);
  expectRawJobAborted(app, "linked", "\x1B@note",
                      "linked.prn is a symbolic link, which is never followed");
  EXPECT_EQ(readFile(victim), "kept");
  struct stat folder {};
  ASSERT_EQ(::stat(app.outputFile("").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// Dots left and right of the page's middle, and the lowest row with one.
struct DotSpread {
  long left = 0, right = 0;
  int lowest = -1;
};
DotSpread spreadOf(const Dots& dots, int middle) {
  DotSpread spread;
  for (const auto& [x, y] : dots) {
    (x < middle ? spread.left : spread.right) += 1;
    spread.lowest = std::max(spread.lowest, y);
  }
  return spread;
}

TEST(PrinterAppCups, ACupsClientsDriverlessQueuePrintsPdfAndTextInGraphics) {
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
  // A PDF whose left half is black, and a letter of two lines.
  const std::string ps = app.dir().file("half.ps");
  writeFile(ps, "%!PS\n<< /PageSize [612 792] >> setpagedevice 0 0 306 792 rectfill showpage\n");
  const std::string pdf = app.dir().file("half.pdf");
  const CommandResult made = app.runProgram(
      {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", pdf, ps});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string text = app.dir().file("letter.txt");
  writeFile(text, "Dear reader,\nthis went through CUPS.\n");
  const std::vector<std::string> files = {pdf, text};
  for (std::size_t i = 0; i < files.size(); ++i) {
    const CommandResult lp = cups.run({"lp", "-d", "epson", files[i]});
    ASSERT_EQ(lp.status, 0) << lp.output;
    ASSERT_TRUE(printer.waitForJobs(i + 1, 120000)) << app.log();
  }
  const std::vector<std::string> jobs = printer.jobs();
  ASSERT_EQ(jobs.size(), 2u);
  std::vector<DotPages> pages;
  for (const std::string& job : jobs) {
    pages.push_back(readDots(job, escp::kModel24Pin));
    EXPECT_EQ(faultsOf(pages.back()), "");
    ASSERT_EQ(pages.back().pages.size(), 1u);
  }
  // The PDF: nearly every dot of the left half (from the head's first column at the 1/4 in
  // margin to the page's middle: 720 columns), none of the right.
  const DotSpread half = spreadOf(pages[0].pages[0], 765);
  EXPECT_GT(half.left, 720L * 1900 * 9 / 10);
  EXPECT_LT(half.right, 720L * 1900 / 20);
  // The letter: black letters on white, in the lines at the page's top.
  const DotSpread letter = spreadOf(pages[1].pages[0], 765);
  EXPECT_GT(letter.left, 1000);
  EXPECT_LT(letter.left + letter.right, 40000);
  EXPECT_LT(letter.lowest, 1980 / 4);
}

}  // namespace
}  // namespace quill::testing
