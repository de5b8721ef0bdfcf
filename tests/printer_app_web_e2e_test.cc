// What users of quillmnu-printer-app see: the labels of the text options in `options` and on
// the web page, the Print Test Page button,
// and the Printing Defaults page driven in Debian's headless Chromium, whose defaults the next
// text job prints with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer_app/job_setup.h"
#include "printer_app/test_page.h"
#include "support/escp_run.h"
#include "support/files.h"
#include "support/printer_app.h"
#include "support/raw_printer.h"
#include "support/wait_until.h"
#include "support/web_client.h"
#include "support/web_driver.h"

namespace quill::testing {
namespace {

using printer_app::Bytes;

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

class PrinterAppWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer_.ok());
    ASSERT_TRUE(app_.start()) << app_.log();
    const CommandResult added = app_.addPrinter("epson", "escp24", printer_.setting());
    ASSERT_EQ(added.status, 0) << added.output << app_.log();
  }
  WebReply page(const std::string& path, const std::string& language = "") {
    return webRequest(app_.port(), {.path = path, .language = language});
  }
  // The next job the raw printer takes.
  std::string nextJob() {
    if (!printer_.waitForJobs(++seen_, 20000)) return "(no job reached the printer)";
    return printer_.jobs()[seen_ - 1];
  }

  RawPrinter printer_;
  PrinterApp app_{QUILLMNU_PRINTER_APP_BINARY};
  std::size_t seen_ = 0;
};

TEST_F(PrinterAppWebTest, TheTextOptionsHaveTheirLabelsInOptionsAndOnTheWebPage) {
  ASSERT_EQ(app_.run({"modify", "-d", "epson", "-o", "escp-typeface=ocr-b"}).status, 0);
  const CommandResult options = app_.run({"options", "-d", "epson"});
  ASSERT_EQ(options.status, 0) << options.output;
  for (const char* line :
       {"  -o media=na_letter_8.5x11in", "\n\nText job options:\n",
        "\n  Typeface (escp-typeface):\n", "\n  Pitch (escp-pitch):\n",
        "\n  Line spacing (escp-line-spacing):\n", "\n  Emphasized (escp-emphasized):\n"}) {
    EXPECT_NE(options.output.find(line), std::string::npos) << line << " in\n" << options.output;
  }
  // Each value's option, then its label after the spaces that line the labels up.
  const auto labelOf = [&](const std::string& option) {
    const std::size_t at = options.output.find("    " + option + " ");
    if (at == std::string::npos) return "(no " + option + ")";
    const std::size_t label = options.output.find_first_not_of(' ', at + 4 + option.size());
    return options.output.substr(label, options.output.find('\n', label) - label);
  };
  EXPECT_EQ(labelOf("-o escp-typeface=ocr-b (default)"), "OCR-B");
  EXPECT_EQ(labelOf("-o escp-typeface=roman"), "Roman");
  EXPECT_EQ(labelOf("-o escp-pitch=10 (default)"), "10 characters per inch");
  EXPECT_EQ(labelOf("-o escp-emphasized=true"), "On");
  EXPECT_EQ(labelOf("-o escp-character-style=outline-shadow"), "Outline and shadow");
  // The default printer, the first one added, when -d names none; and the same by its URI.
  const CommandResult byDefault = app_.run({"options"});
  EXPECT_NE(byDefault.output.find("-o escp-typeface=ocr-b (default)"), std::string::npos)
      << byDefault.output;
  const CommandResult byUri = app_.run({"options", "-u", app_.printerUri("epson")});
  EXPECT_EQ(byUri.status, 0) << byUri.output;
  EXPECT_NE(byUri.output.find("-o escp-typeface=ocr-b (default)"), std::string::npos)
      << byUri.output;
  // A printer that is not there: PAPPL's own error, and no listing of ours after it.
  const CommandResult none = app_.run({"options", "-d", "nosuch"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.output.find("Text job options"), std::string::npos) << none.output;

  // The Printing Defaults page, in English and (PAPPL's own words in French) in French.
  for (const char* language : {"", "en-US,en;q=0.9", "fr"}) {
    const WebReply defaults = page("/epson/printing", language);
    ASSERT_EQ(defaults.status, 200) << language;
    for (const char* label :
         {"<th>Typeface:</th>", "<th>Pitch:</th>", "<th>Line spacing:</th>", "<th>Emphasized:</th>",
          "<th>Double-strike:</th>", "<th>Italic:</th>", "<th>Character style:</th>",
          "<option value=\"ocr-b\" selected>OCR-B</option>",
          "<option value=\"sans-serif\">Sans serif</option>",
          "<option value=\"outline-shadow\">Outline and shadow</option>"}) {
      EXPECT_NE(defaults.body.find(label), std::string::npos) << language << ": " << label;
    }
  }
}

TEST_F(PrinterAppWebTest, PrintTestPagePrintsTheSheetInTextMode) {
  const WebReply home = page("/epson/");
  ASSERT_EQ(home.status, 200);
  ASSERT_NE(home.body.find("value=\"print-test-page\""), std::string::npos);
  const WebReply pressed = webRequest(
      app_.port(), {.method = "POST",
                    .path = "/epson/",
                    .body = "session=" + formSession(home.body) + "&action=print-test-page",
                    .contentType = "application/x-www-form-urlencoded"});
  ASSERT_EQ(pressed.status, 200);
  EXPECT_NE(pressed.body.find("Test page printed."), std::string::npos);
  // On the printer's default paper, letter: the page length of 11 in.
  const Bytes sheet = printer_app::testPageBytes(printer_app::PaperSize{21590, 27940});
  const std::string got = nextJob();
  ASSERT_EQ(got, text(sheet)) << got.size() << " bytes";
  // Read back, it is the sheet: each of its lines, one under the other.
  const EscpRun run = runEscp(got);
  ASSERT_EQ(run.pages.size(), 1u);
  std::vector<std::string> lines;
  int y = -1;
  for (const escp::Glyph& g : glyphsOf(run)) {
    if (g.y != y) lines.emplace_back();
    y = g.y;
    lines.back() += static_cast<char>(g.character);
  }
  std::vector<std::string> expected;
  for (const printer_app::TestPageLine& line : printer_app::testPageLines()) {
    expected.emplace_back();
    for (const auto& piece : line.pieces) expected.back() += piece.text;
  }
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(app_.jobs("epson").size(), 1u);
}

// The printers' icon is ours, at each of PAPPL's sizes, where printer-icons says it is.
TEST_F(PrinterAppWebTest, ThePrintersIconIsOurs) {
  const std::string icons = attribute(app_, "epson", "printer-icons");
  for (const auto& [name, pixels] :
       {std::pair{"icon-sm.png", 48}, {"icon-md.png", 128}, {"icon-lg.png", 512}}) {
    EXPECT_NE(icons.find(std::string("/epson/") + name), std::string::npos) << icons;
    const WebReply icon = page(std::string("/epson/") + name);
    EXPECT_EQ(icon.status, 200) << name;
    EXPECT_EQ(icon.body, readFile(QUILLMNU_SOURCE_DIR "/printer_app/icons/printer-" +
                                  std::to_string(pixels) + ".png"))
        << name;
  }
}

// The Printing Defaults form as a user fills it in Chromium: the labels shown, a face and a
// pitch chosen and saved, and a text job then printed with them.
TEST_F(PrinterAppWebTest, DefaultsSetInTheBrowserPrintTheNextTextJob) {
  if (const std::string missing = browserMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const std::string folder = app_.dir().file("browser");
  ASSERT_EQ(app_.runProgram({"mkdir", "-p", folder}).status, 0);
  Browser browser(folder);
  ASSERT_TRUE(browser.ok()) << browser.why();
  const std::string url = "http://127.0.0.1:" + std::to_string(app_.port()) + "/epson/printing";
  ASSERT_TRUE(browser.open(url)) << browser.why();
  // What the page shows, as the browser laid it out.
  const std::optional<std::string> shown = browser.script(
      "return Array.from(document.querySelectorAll('th, option'))"
      ".map(e => e.innerText.trim()).join('|');");
  ASSERT_TRUE(shown) << browser.why();
  for (const char* label : {"|Typeface:|", "|Pitch:|", "|Line spacing:|", "|Emphasized:|",
                            "|Character style:|", "|OCR-B|", "|Outline and shadow|"}) {
    EXPECT_NE(("|" + *shown + "|").find(label), std::string::npos) << label << " in " << *shown;
  }
  for (const char* choice :
       {"select[name='escp-typeface'] option[value='courier']",
        "select[name='escp-pitch'] option[value='12']", "input[name='escp-emphasized']"}) {
    const std::string element = browser.find(choice);
    ASSERT_FALSE(element.empty()) << choice << ": " << browser.why();
    ASSERT_TRUE(browser.click(element)) << choice << ": " << browser.why();
  }
  const std::string save = browser.find("input[type='submit']");
  ASSERT_FALSE(save.empty()) << browser.why();
  ASSERT_TRUE(browser.click(save)) << browser.why();
  // The answer to the form is a page of its own, with a banner that the page asked had not.
  std::string banner;
  EXPECT_TRUE(waitUntil(
      [&] {
        banner = browser
                     .script(
                         "const b = document.querySelector('.banner');"
                         "return b ? b.innerText : '';")
                     .value_or("");
        return !banner.empty();
      },
      10000, 20))
      << browser.why();
  EXPECT_EQ(banner, "Changes saved.");
  EXPECT_NE(attribute(app_, "epson", "escp-typeface-default").find("= courier"), std::string::npos);

  const std::string file = app_.dir().file("note.txt");
  writeFile(file, "Set in the browser.\n");
  const CommandResult submitted = app_.run({"submit", "-d", "epson", file});
  ASSERT_EQ(submitted.status, 0) << submitted.output;
  // Courier (32), 12 cpi (8), 1/6 in (4), emphasized (18): the menu's entries, then the text.
  const std::string head = "\x1B@" + text(printer_app::entryBytes(std::vector<int>{32, 8, 4, 18}));
  const std::string got = nextJob();
  EXPECT_EQ(got.substr(0, head.size()), head);
  EXPECT_NE(got.find("Set in the browser.\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quill::testing
