// The bash completion of quillmnu as bash runs it (support/completion.h); the program it asks is
// the test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/code_pages.h"
#include "support/completion.h"
#include "support/cups_server.h"
#include "support/program_checks.h"
#include "support/raw_printer.h"
#include "support/script_run.h"

namespace quill {
namespace {

using testing::CupsServer;
using testing::RawPrinter;
using testing::runToEnd;
using testing::ScriptOutcome;

// The candidates for the line, the cursor at its end, one a line.
std::vector<std::string> complete(
    const std::string& line, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return testing::complete(
      {QUILLMNU_SOURCE_DIR "/completion/quillmnu", "_quillmnu", QUILLMNU_TEST_BINARY}, line, env);
}

using Lines = std::vector<std::string>;

TEST(Completion, OptionsAndEntriesWithTheirLabels) {
  EXPECT_EQ(complete("quillmnu --li"), (Lines{"--list", "--list-printers"}));
  EXPECT_EQ(complete("quillmnu --ch"), (Lines{"--check"}));
  EXPECT_EQ(
      complete("quillmnu --send 3"),
      (Lines{"3 -- Line Feed", "30 -- Roman Font(Letter Quality)", "31 -- Scans Serif Font   (LQ)",
             "32 -- Courier Font       (LQ)", "33 -- Prestige Font      (LQ)",
             "34 -- Script Font        (LQ)", "35 -- OCR-B Font         (LQ)",
             "36 -- Orator Font        (LQ)", "37 -- Draft Font"}));
  // One entry left: the number alone goes in. The items before the last comma stay.
  EXPECT_EQ(complete("quillmnu -s 1,2,37"), (Lines{"1,2,37"}));
  EXPECT_EQ(complete("quillmnu --send=1,1")[0], "1,1 -- Initialize/Reset Printer");
  EXPECT_EQ(complete("quillmnu -s 38"), Lines{});
  EXPECT_EQ(complete("quillmnu -t 1"), Lines{});
}

// The tables of --code-page, as the program knows them.
TEST(Completion, CodePagesOfTheProgram) {
  Lines all;
  for (const code_pages::CodePageInfo& table : code_pages::all()) {
    all.push_back(std::to_string(table.number));
  }
  EXPECT_EQ(complete("quillmnu --text --code-page "), all);
  EXPECT_EQ(complete("quillmnu --text --code-page=86"), (Lines{"860", "863", "865", "866"}));
  EXPECT_EQ(complete("quillmnu --text --code-page 85"), (Lines{"850", "852", "858"}));
}

// Every option that --help names is offered, a long one that takes a value with its '=', and
// --print's value is a file.
TEST(Completion, EveryOptionOfTheHelpAndTheFilesOfPrint) {
  const Lines offered = complete("quillmnu -");
  const Lines expectedShort = {"-d", "-t", "-s", "-p", "-c", "-l", "-L", "-h", "-V"};
  for (const std::string& option : expectedShort) {
    EXPECT_NE(std::find(offered.begin(), offered.end(), option), offered.end()) << option;
  }
  // The help's options, read from the program itself: "  -d, --device=DEST ...".
  const std::string help = testing::runScript({"--help"}).out;
  std::istringstream lines(help);
  int named = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("--");
    const std::size_t first = line.find_first_not_of(' ');
    // An option's line starts it in the first columns; what follows in its text is further in.
    if (first > 6 || line[first] != '-' || at == std::string::npos) continue;
    std::string option = line.substr(at, line.find_first_of(" =", at) - at);
    if (line[at + option.size()] == '=') option += '=';
    ++named;
    EXPECT_NE(std::find(offered.begin(), offered.end(), option), offered.end())
        << option << " is not offered";
  }
  EXPECT_GE(named, 11) << help;

  // A folder of the sources that every user may list: the top of a clone may be private to
  // its owner, and the tests run as another user too.
  EXPECT_EQ(complete("quillmnu --print " QUILLMNU_SOURCE_DIR "/completion/quillmnu-p"),
            Lines{QUILLMNU_SOURCE_DIR "/completion/quillmnu-printer-app"});
  EXPECT_EQ(complete("quillmnu -p " QUILLMNU_SOURCE_DIR "/completion/quillmnu-p"),
            Lines{QUILLMNU_SOURCE_DIR "/completion/quillmnu-printer-app"});
  const Lines none = complete("quillmnu -s 8 --print ");
  EXPECT_NE(std::find(none.begin(), none.end(), "-"), none.end()) << "standard input";
  EXPECT_EQ(complete("quillmnu --no-l"), Lines{"--no-line-ends"});
  EXPECT_EQ(complete("quillmnu --te"), Lines{"--text"});
  EXPECT_EQ(complete("quillmnu --timeout "), Lines{});
}

// Destinations: what --list-printers finds, after the ':' that bash splits words at, and the
// kinds of setting.
TEST(Completion, DestinationsFromTheListOfPrinters) {
  CupsServer server;
  if (!server.ok()) {
    if (server.missing()) GTEST_SKIP() << server.why();
    FAIL() << server.why();
  }
  RawPrinter printer;
  ASSERT_TRUE(server.addRawQueue("epson", printer.deviceUri())) << server.lastOutput();
  ASSERT_TRUE(server.addRawQueue("epson2", printer.deviceUri())) << server.lastOutput();
  const auto env = server.environment();
  EXPECT_EQ(complete("quillmnu -d cups:ep", env), (Lines{"epson", "epson2"}));
  EXPECT_EQ(complete("quillmnu --device=cups:epson2", env), (Lines{"epson2"}));
  EXPECT_EQ(complete("quillmnu --device=cu", env), (Lines{"cups:epson", "cups:epson2", "cups:"}));
  EXPECT_EQ(complete("quillmnu -d soc", env), (Lines{"socket://"}));
  EXPECT_EQ(complete("quillmnu -d /dev/nul", env), (Lines{"/dev/null"}));
  EXPECT_EQ(complete("quillmnu -d file:/dev/nul", env), (Lines{"/dev/null"}));
  EXPECT_EQ(complete("quillmnu -d pre", env), (Lines{"preview:"}));
  EXPECT_EQ(complete("quillmnu -d preview:/dev/nul", env), (Lines{"/dev/null"}));
}

}  // namespace
}  // namespace quill
