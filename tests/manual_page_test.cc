// The manual page must not drift from the program: its table of what each entry sends is checked
// against the command table, and it must render cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "printer/printer_commands.h"
#include "support/script_run.h"

namespace quill {
namespace {

// The manual page's table of entries, rows "N<tab>LABEL<tab>HEX" with roff's escapes for the
// minus and the backslash.
TEST(ManualPage, EntryTableMatchesTheCommandTable) {
  std::ifstream page(QUILLMNU_SOURCE_DIR "/doc/quillmnu.1");
  ASSERT_TRUE(page) << "doc/quillmnu.1 not found";
  const std::regex row(R"(^(\d+)\t([^\t]+)\t(.+)$)");
  std::map<int, std::pair<std::string, std::string>> documented;
  for (std::string line; std::getline(page, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    std::string label = std::regex_replace(m[2].str(), std::regex(R"(\\-)"), "-");
    label = std::regex_replace(label, std::regex(R"(\\e)"), "\\");
    documented[std::stoi(m[1])] = {label, m[3]};
  }
  ASSERT_EQ(documented.size(), printerCommands().size() + 1);
  for (const PrinterCommand& command : printerCommands()) {
    EXPECT_EQ(documented[command.choice()].first, command.label()) << command.choice();
    EXPECT_EQ(documented[command.choice()].second, commandHex(command)) << command.choice();
  }
}

TEST(ManualPage, RendersWithoutWarnings) {
  const testing::ScriptOutcome r = testing::runToEnd(
      {.binary = "groff",
       .arguments = {"-ww", "-z", "-man", QUILLMNU_SOURCE_DIR "/doc/quillmnu.1"}});
  EXPECT_TRUE(r.exited(0));
  EXPECT_EQ(r.out + r.err, "");
}

}  // namespace
}  // namespace quill
