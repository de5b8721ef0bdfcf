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
      // Leading zeros, as the menu's prompt takes "007" for entry 7.
      {{"-s", "07,0037,001"}, Action::Send, {}, {}, {7, 37, 1}},
      {{"-L"}, Action::ListPrinters, {}, {}, {}},
      {{"--list-printers", "-t", "50"}, Action::ListPrinters, {}, 50, {}},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parse(c.args);
    ASSERT_TRUE(parsed.commandLine) << c.args[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.commandLine->action, c.action) << c.args[0];
    EXPECT_EQ(parsed.commandLine->device, c.device) << c.args[0];
    EXPECT_EQ(parsed.commandLine->timeoutMs, c.timeoutMs) << c.args[0];
    EXPECT_EQ(parsed.commandLine->entries(), c.entries) << c.args[0];
    EXPECT_TRUE(parsed.commandLine->lineEnds) << c.args[0];
  }
  const ParsedCommandLine bare = parse({"-s", "8", "--no-line-ends", "-p", "form.txt"});
  ASSERT_TRUE(bare.commandLine) << bare.error;
  EXPECT_FALSE(bare.commandLine->lineEnds);
}

// Every usage error is one line: what is wrong, then where to read more.
TEST(CommandLine, UsageErrorsNameWhatIsWrong) {
  std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--foo"}, "unknown option '--foo'"},
      {{"-x"}, "unknown option '-x'"},
      {{"word"}, "unexpected argument 'word'"},
      {{"-l", "more"}, "unexpected argument 'more'"},
      {{"--device"}, "option '--device' needs a value"},
      {{"-s"}, "option '-s' needs a value"},
      {{"-d", ""}, "--device needs a destination"},
      {{"-s", "7,,8"}, "--send: '' is not an entry from 1 to 37"},
      {{"-s", "7,"}, "--send: '' is not an entry from 1 to 37"},
      {{"-l", "-c"}, "--list, --list-printers, --send and --check go one at a time"},
      {{"-L", "-s", "1"}, "--list, --list-printers, --send and --check go one at a time"},
      {{"--list=3"}, "option '--list' takes no value"},
      {{"--list-p=x"}, "option '--list-printers' takes no value"},
      {{"--check=now"}, "option '--check' takes no value"},
      {{"--frob=3"}, "unknown option '--frob=3'"},
      {{"-p", "a", "-l"}, "--list, --list-printers, --send and --check go one at a time"},
      {{"--print="}, "--print needs a file, or - for standard input"},
      {{"-p", "-", "-s", "1", "-p-"}, "--print: standard input can be printed once"},
      {{"--text"}, "--text goes with --print"},
      {{"--text", "-s", "3"}, "--text goes with --print"},
      {{"--no-line-ends"}, "--no-line-ends goes with --send"},
      {{"--code-page", "850", "-p", "report.txt"}, "--code-page goes with --text"},
      {{"--no-line-ends", "-p", "report.txt"}, "--no-line-ends goes with --send"},
  };
  // A script must not be read leniently: every item of --send is a plain entry 1 to 37.
  // Leading zeros are taken, as the menu takes "007", but only before an entry.
  for (const std::string item :
       {"0", "00", "38", "038", "1.5", "&H1", "", "+7", " 7", "99999999999"}) {
    cases.push_back({{"-s", item}, "--send: '" + item + "' is not an entry from 1 to 37"});
  }
  for (const std::string page : {"851", "1252", "0850", "pc850", "", "437 "}) {
    cases.push_back(
        {{"--text", "-p", "a", "--code-page=" + page},
         "--code-page '" + page + "' is not one of 437, 850, 852, 858, 860, 863, 865 or 866"});
  }
  for (const std::string ms : {"0", "600001", "1s"}) {
    cases.push_back(
        {{"-t", ms}, "--timeout '" + ms + "' is not a number of milliseconds from 1 to 600000"});
  }
  for (const auto& [args, what] : cases) {
    const ParsedCommandLine parsed = parse(args);
    EXPECT_FALSE(parsed.commandLine) << args[0];
    EXPECT_EQ(parsed.error, "quillmnu: " + what + "; see 'quillmnu --help'") << args[0];
  }
}

// The help names what a user must know before the first run: where the bytes go when nothing is
// set, and what each exit status means.
TEST(CommandLine, HelpNamesTheBuildsDestinationAndEveryExitStatus) {
  const std::string help = usageText("/dev/usb/lp3");
  EXPECT_NE(help.find("when neither is given: /dev/usb/lp3\n"), std::string::npos) << help;
  for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  128+N  "}) {
    EXPECT_NE(help.find(status), std::string::npos) << status;
  }
  EXPECT_NE(help.find("no terminal"), std::string::npos);
  EXPECT_NE(help.find("-L, --list-printers"), std::string::npos);
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(CommandLine, VersionInTheGnuForm) {
  std::istringstream text(versionText("4.5.6"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "quillmnu 4.5.6");
  EXPECT_TRUE(lines[1].starts_with("Copyright (c) ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("License ")) << lines[2];
}

// --send and --print make one unit, in the order of the command line.
TEST(CommandLine, EntriesAndFilesKeepTheirOrder) {
  const ParsedCommandLine parsed =
      parse({"-s", "10,1", "--print", "report.txt", "--text", "-p-", "--send=2", "-p", "-s"});
  ASSERT_TRUE(parsed.commandLine) << parsed.error;
  const CommandLine& line = *parsed.commandLine;
  EXPECT_EQ(line.action, Action::Send);
  EXPECT_TRUE(line.text);
  const std::vector<SendItem> unit = {{10, ""}, {1, ""}, {0, "report.txt"},
                                      {0, "-"}, {2, ""}, {0, "-s"}};
  EXPECT_EQ(line.unit, unit);
  EXPECT_EQ(line.entries(), (std::vector<int>{10, 1, 2}));

  const ParsedCommandLine alone = parse({"--print=-"});
  ASSERT_TRUE(alone.commandLine) << alone.error;
  EXPECT_EQ(alone.commandLine->action, Action::Send);
  EXPECT_FALSE(alone.commandLine->text);
  EXPECT_EQ(alone.commandLine->codePage, std::nullopt);
  EXPECT_EQ(parse({"--text", "-p", "a", "--code-page", "866"}).commandLine->codePage,
            code_pages::CodePage::Pc866);
  EXPECT_EQ(alone.commandLine->unit, (std::vector<SendItem>{{0, "-"}}));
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
