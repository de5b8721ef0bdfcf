#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "printer/printer_commands.h"
#include "support/argv.h"

namespace quill {
namespace {

using Action = CommandLine::Action;

ParsedCommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quillmnu");
  std::vector<char*> argv = testing::pointers(args);
  return parseCommandLine(static_cast<int>(args.size()), argv.data());
}

TEST(CommandLine, OptionsLongAndShort) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::optional<std::string> device;
    std::optional<int> timeoutMs;
    std::vector<int> entries;
  } cases[] = {
      {{"--help"}, Action::Help, {}, {}, {}},
      {{"-h", "--list"}, Action::Help, {}, {}, {}},
      {{"-V"}, Action::Version, {}, {}, {}},
      {{"--version"}, Action::Version, {}, {}, {}},
      {{"-l"}, Action::List, {}, {}, {}},
      {{"--check", "--device=cups:epson"}, Action::Check, "cups:epson", {}, {}},
      {{"-c", "-d", "/dev/usb/lp0", "-t", "2500"}, Action::Check, "/dev/usb/lp0", 2500, {}},
      {{"-d", "socket://printer"}, Action::Menu, "socket://printer", {}, {}},
      {{"--timeout=600000"}, Action::Menu, {}, 600000, {}},
      {{"-s", "1,7,36"}, Action::Send, {}, {}, {1, 7, 36}},
      {{"--send=10", "--send", "37,1"}, Action::Send, {}, {}, {10, 37, 1}},
      {{"-s10", "-t1"}, Action::Send, {}, 1, {10}},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parse(c.args);
    ASSERT_TRUE(parsed.commandLine) << c.args[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.commandLine->action, c.action) << c.args[0];
    EXPECT_EQ(parsed.commandLine->device, c.device) << c.args[0];
    EXPECT_EQ(parsed.commandLine->timeoutMs, c.timeoutMs) << c.args[0];
    EXPECT_EQ(parsed.commandLine->entries, c.entries) << c.args[0];
  }
}

// A script must not be read leniently: every item of --send is a plain entry 1 to 37.
TEST(CommandLine, UsageErrorsNameWhatIsWrong) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--foo"}, "quillmnu: unknown option '--foo'; see 'quillmnu --help'"},
      {{"-x"}, "quillmnu: unknown option '-x'; see 'quillmnu --help'"},
      {{"word"}, "quillmnu: unexpected argument 'word'; see 'quillmnu --help'"},
      {{"-l", "more"}, "quillmnu: unexpected argument 'more'; see 'quillmnu --help'"},
      {{"--device"}, "quillmnu: option '--device' needs a value; see 'quillmnu --help'"},
      {{"-s"}, "quillmnu: option '-s' needs a value; see 'quillmnu --help'"},
      {{"-d", ""}, "quillmnu: --device needs a destination; see 'quillmnu --help'"},
      {{"-s", "0"}, "quillmnu: --send: '0' is not an entry from 1 to 37; see 'quillmnu --help'"},
      {{"-s", "38"}, "quillmnu: --send: '38' is not an entry from 1 to 37; see 'quillmnu --help'"},
      {{"-s", "1.5"},
       "quillmnu: --send: '1.5' is not an entry from 1 to 37; see 'quillmnu --help'"},
      {{"-s", "&H1"},
       "quillmnu: --send: '&H1' is not an entry from 1 to 37; see 'quillmnu --help'"},
      {{"-s", ""}, "quillmnu: --send: '' is not an entry from 1 to 37; see 'quillmnu --help'"},
      {{"-s", "7,,8"}, "quillmnu: --send: '' is not an entry from 1 to 37; see 'quillmnu --help'"},
      {{"-s", "7,"}, "quillmnu: --send: '' is not an entry from 1 to 37; see 'quillmnu --help'"},
      {{"-s", "+7"}, "quillmnu: --send: '+7' is not an entry from 1 to 37; see 'quillmnu --help'"},
      {{"-s", "07"}, "quillmnu: --send: '07' is not an entry from 1 to 37; see 'quillmnu --help'"},
      {{"-s", " 7"}, "quillmnu: --send: ' 7' is not an entry from 1 to 37; see 'quillmnu --help'"},
      {{"-s", "99999999999"},
       "quillmnu: --send: '99999999999' is not an entry from 1 to 37; see 'quillmnu --help'"},
      {{"-t", "0"},
       "quillmnu: --timeout '0' is not a number of milliseconds from 1 to 600000; see "
       "'quillmnu --help'"},
      {{"-t", "600001"},
       "quillmnu: --timeout '600001' is not a number of milliseconds from 1 to 600000; see "
       "'quillmnu --help'"},
      {{"-t", "1s"},
       "quillmnu: --timeout '1s' is not a number of milliseconds from 1 to 600000; see "
       "'quillmnu --help'"},
      {{"-l", "-c"},
       "quillmnu: --list, --send and --check go one at a time; see 'quillmnu --help'"},
  };
  for (const auto& [args, error] : cases) {
    const ParsedCommandLine parsed = parse(args);
    EXPECT_FALSE(parsed.commandLine) << args[0];
    EXPECT_EQ(parsed.error, error) << args[0];
  }
}

TEST(CommandLine, TheListIsTheCommandTableAndEntry38) {
  std::istringstream list(entryList());
  std::vector<std::string> lines;
  for (std::string line; std::getline(list, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 38u);
  for (const PrinterCommand& command : printerCommands()) {
    EXPECT_EQ(lines[command.choice() - 1], std::to_string(command.choice()) + "\t" +
                                               std::string(command.label()) + "\t" +
                                               commandHex(command));
  }
  EXPECT_EQ(lines[6], "7\tSelect 10 CPI\t12 / 1B 50");
  EXPECT_EQ(lines[37], "38\t<Finished> RETURN TO DOS\t");
}

}  // namespace
}  // namespace quill
