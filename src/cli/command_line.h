// The program's command line, GNU style. With no arguments the program is the interactive menu;
// the options name its destination and time-out, or ask for one thing done without a screen:
// help, the version, the list of entries, entries and reports sent from a script, a check of
// the printer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/code_pages.h"

namespace quill {

// One part of what --send and --print send as one unit: an entry, or a file to print.
struct SendItem {
  int entry = 0;     // 1 to 37; 0 for a file
  std::string file;  // the file's path, "-" for standard input
  friend bool operator==(const SendItem&, const SendItem&) = default;
};

struct CommandLine {
  enum class Action { Menu, Help, Version, List, Send, Check, ListPrinters };
  Action action = Action::Menu;
  std::optional<std::string> device;  // -d: in place of QUILLMNU_LPT1
  std::optional<int> timeoutMs;       // -t: in place of the build's device time-out
  std::vector<SendItem> unit;         // -s and -p: entries and files, in the order given
  bool text = false;                  // --text: the files are UTF-8 text for a character table
  // --code-page: the table --text writes for, assigned and selected ahead of each file; PC437
  // (selected alone, as ever) when not given.
  std::optional<code_pages::CodePage> codePage;
  bool lineEnds = true;  // without --no-line-ends: CR LF after each entry's line

  // The entries of the unit, in order.
  std::vector<int> entries() const;
  // Whether the unit holds a file: then it is printed as one, else each entry is its own command.
  bool printsFiles() const;
};

inline constexpr int kMaxTimeoutMs = 600000;

// The command line read from argv (argv[0] is the program's name), or the one line that says
// what is wrong with it, for standard error.
struct ParsedCommandLine {
  std::optional<CommandLine> commandLine;
  std::string error;
};
ParsedCommandLine parseCommandLine(int argc, char* const argv[]);

// Strict: decimal entries 1 to 37 between single commas, nothing else (leading zeros allowed, as
// the menu allows them); nothing when any item is not one, with the offending item in `badItem`.
std::optional<std::vector<int>> parseEntryList(const std::string& text, std::string& badItem);

// What --help prints; `buildDevice` is the destination the build names when nothing else does.
std::string usageText(const std::string& buildDevice);
// What --version prints: the version line, then the copyright and licence lines.
std::string versionText(const std::string& version);
// What --list prints: one line an entry, number, label and the bytes in hex with "/" between
// lines, separated by tabs; entry 38 sends nothing.
std::string entryList();

}  // namespace quill
