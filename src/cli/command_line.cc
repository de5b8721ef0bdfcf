/*
 * Turns the arguments into a CommandLine or a message that refuses them, and builds the help,
 * version and entry list texts. Options are read in a single pass that collects settings, the
 * actions asked for, and a unit holding entries and files in the order given; whether they go
 * together is judged only after the last option, so their order on the command line does not
 * affect that. Nothing here prints or exits: results and messages go back to the caller. Parsing
 * runs through getopt's global state, so two parses must not overlap.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>

#include "platform/preview_files.h"
#include "platform/printable.h"
#include "printer/printer_commands.h"

namespace quill {
namespace {

// The menu's own label of the entry that is not a printer command.
constexpr std::string_view kFinishedLabel = "<Finished> RETURN TO DOS";

// A character array, so a message made of a bare literal has to turn it into a std::string before
// adding; a message that already holds a string can append it directly.
constexpr char kSeeHelp[] = "; see 'quillmnu --help'";

// The tables' numbers as a list in words: "437, 850, ... or 866".
std::string codePageNumbers() {
  std::string list;
  const auto tables = code_pages::all();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // The separator goes in front of each number but the first. With three tables, i = 1 gives ",
    // " and i = 2 gives " or "; with two there is only " or ".
    if (i > 0) list += i + 1 == tables.size() ? " or " : ", ";
    list += std::to_string(tables[i].number);
  }
  return list;
}

// Digits only, no sign, no leading zero, within [low, high].
std::optional<int> plainDecimal(const std::string& text, int low, int high) {
  // Nine digits reach 999999999 at most, which fits a 32-bit int, so the loop below cannot
  // overflow. Refusing a leading 0 also refuses "0" itself, whatever the low limit is.
  if (text.empty() || text.size() > 9 || text[0] == '0') return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

// All or nothing: the first item that is not an entry ends the parse and is handed back in
// badItem, which is left alone on success. Order and duplicates are kept, so "2,10,2" gives three
// entries.
std::optional<std::vector<int>> parseEntryList(const std::string& text, std::string& badItem) {
  std::vector<int> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // In "3,12" the first comma is at 1, so the item is one character long; the second search
    // finds none, and npos as the length takes the rest, "12".
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    // "007" is entry 7 at the menu's prompt, and so it is here.
    const std::size_t digits = item.find_first_not_of('0');
    // An empty item or one of zeros only has no first digit, and substr(npos) would throw, so that
    // case is settled first. "007" is cut to "7"; "0038" is cut to "38" and refused as above 37.
    const std::optional<int> entry =
        digits == std::string::npos ? std::nullopt : plainDecimal(item.substr(digits), 1, 37);
    if (!entry) {
      badItem = item;
      return std::nullopt;
    }
    entries.push_back(*entry);
    if (comma == std::string::npos) return entries;
    // After a trailing comma, start equals the text's length, where substr still works and yields
    // an empty item. So "10," is refused with an empty badItem.
    start = comma + 1;
  }
}

// Entry number 0 marks an item of the unit as a file; the others are returned in sending order,
// repeats included.
std::vector<int> CommandLine::entries() const {
  std::vector<int> found;
  for (const SendItem& item : unit) {
    if (item.entry != 0) found.push_back(item.entry);
  }
  return found;
}

bool CommandLine::printsFiles() const {
  return std::any_of(unit.begin(), unit.end(),
                     [](const SendItem& item) { return item.entry == 0; });
}

// Gives either a line with an empty message or no line and the message to show. The first bad
// option ends the parse, even after --help, because help is acted on only once all options are
// read.
ParsedCommandLine parseCommandLine(int argc, char* const argv[]) {
  // The last field is the value the switch below sees. T, N and P are missing from the short
  // option string, so those three exist only in their long form. The row of nulls ends the table
  // for getopt_long.
  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"device", required_argument, nullptr, 'd'},
      {"timeout", required_argument, nullptr, 't'},
      {"list", no_argument, nullptr, 'l'},
      {"send", required_argument, nullptr, 's'},
      {"check", no_argument, nullptr, 'c'},
      {"list-printers", no_argument, nullptr, 'L'},
      {"print", required_argument, nullptr, 'p'},
      {"text", no_argument, nullptr, 'T'},
      {"no-line-ends", no_argument, nullptr, 'N'},
      {"code-page", required_argument, nullptr, 'P'},
      {nullptr, 0, nullptr, 0},
  };
  CommandLine line;
  bool help = false, version = false;
  std::vector<CommandLine::Action> actions;
  // getopt keeps its place in globals: 0 starts it afresh, and it reports nothing itself.
  optind = 0;
  opterr = 0;
  for (;;) {
    // Remembers which argument the next call will read, so that a message can quote it as typed.
    // Before the first call optind is 0, which stands for argument 1 here.
    const int previous = optind ? optind : 1;
    // The leading colon makes a missing value come back as ':' instead of '?', which keeps that
    // message apart from the one for an unknown option.
    const int c = ::getopt_long(argc, argv, ":hVd:t:ls:cLp:", kOptions, nullptr);
    if (c == -1) break;
    const std::string given = printable(previous < argc ? argv[previous] : "");
    switch (c) {
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case 'd':
        if (*optarg == '\0')
          return {std::nullopt, "quillmnu: --device needs a destination" + std::string(kSeeHelp)};
        line.device = optarg;
        break;
      case 't': {
        // The message below spells out 600000, so it has to change together with kMaxTimeoutMs.
        const std::optional<int> ms = plainDecimal(optarg, 1, kMaxTimeoutMs);
        if (!ms) {
          return {std::nullopt, "quillmnu: --timeout '" + printable(optarg) +
                                    "' is not a number of milliseconds from 1 to 600000" +
                                    kSeeHelp};
        }
        line.timeoutMs = *ms;
        break;
      }
      case 'l':
        actions.push_back(CommandLine::Action::List);
        break;
      case 's': {
        std::string bad;
        std::optional<std::vector<int>> entries = parseEntryList(optarg, bad);
        if (!entries) {
          return {std::nullopt, "quillmnu: --send: '" + printable(bad) +
                                    "' is not an entry from 1 to 37" + kSeeHelp};
        }
        // Appends rather than replaces: "--send 10 --print a --send 2" leaves {10, ""}, {0, "a"},
        // {2, ""} in the unit.
        for (int entry : *entries) line.unit.push_back({entry, ""});
        actions.push_back(CommandLine::Action::Send);
        break;
      }
      case 'p': {
        const std::string file = optarg;
        if (file.empty()) {
          return {std::nullopt, "quillmnu: --print needs a file, or - for standard input" +
                                    std::string(kSeeHelp)};
        }
        // Only "-" is limited to one use, since a stream once read to its end has nothing left to
        // give; a named file may be repeated.
        if (file == "-" && std::count(line.unit.begin(), line.unit.end(), SendItem{0, "-"})) {
          return {std::nullopt,
                  "quillmnu: --print: standard input can be printed once" + std::string(kSeeHelp)};
        }
        line.unit.push_back({0, file});
        actions.push_back(CommandLine::Action::Send);
        break;
      }
      case 'T':
        line.text = true;
        break;
      case 'N':
        line.lineEnds = false;
        break;
      case 'P': {
        const std::optional<int> number = plainDecimal(optarg, 1, 9999);
        // A malformed number and a number without a table both end as no code page, so one message
        // serves both.
        line.codePage = number ? code_pages::fromNumber(*number) : std::nullopt;
        if (!line.codePage) {
          return {std::nullopt, "quillmnu: --code-page '" + printable(optarg) + "' is not one of " +
                                    codePageNumbers() + kSeeHelp};
        }
        break;
      }
      case 'c':
        actions.push_back(CommandLine::Action::Check);
        break;
      case 'L':
        actions.push_back(CommandLine::Action::ListPrinters);
        break;
      case ':':
        return {std::nullopt, "quillmnu: option '" + given + "' needs a value" + kSeeHelp};
      default:
        // getopt names the option in optopt when it was known but given a value it does not
        // take ("--list=3").
        if (optopt != 0 && given.starts_with("--") && given.find('=') != std::string::npos) {
          // Looks the name up by value, so a shortened option such as "--lis=3" is reported under
          // its full name, "--list".
          for (const option& o : kOptions) {
            if (o.name != nullptr && o.val == optopt) {
              return {std::nullopt,
                      "quillmnu: option '--" + std::string(o.name) + "' takes no value" + kSeeHelp};
            }
          }
        }
        return {std::nullopt, "quillmnu: unknown option '" + given + "'" + kSeeHelp};
    }
  }
  // What is left from optind on belongs to no option, and the program takes no such arguments.
  if (optind < argc) {
    return {std::nullopt,
            "quillmnu: unexpected argument '" + printable(argv[optind]) + "'" + kSeeHelp};
  }
  const bool printsFiles = std::any_of(line.unit.begin(), line.unit.end(),
                                       [](const SendItem& i) { return i.entry == 0; });
  // This check and the next two let --help and --version through, so "--text --help" still shows
  // the help.
  if (line.text && !printsFiles && !help && !version) {
    return {std::nullopt, "quillmnu: --text goes with --print" + std::string(kSeeHelp)};
  }
  if (line.codePage && !line.text && !help && !version) {
    return {std::nullopt, "quillmnu: --code-page goes with --text" + std::string(kSeeHelp)};
  }
  const bool sendsEntries = std::any_of(line.unit.begin(), line.unit.end(),
                                        [](const SendItem& i) { return i.entry != 0; });
  // Line ends are added to entries, so a unit of files alone does not justify this option.
  if (!line.lineEnds && !sendsEntries && !help && !version) {
    return {std::nullopt, "quillmnu: --no-line-ends goes with --send" + std::string(kSeeHelp)};
  }
  // Help wins over version, and both win over any action, even over actions that clash. With none
  // of these, line.action keeps its initial value.
  if (help) {
    line.action = CommandLine::Action::Help;
  } else if (version) {
    line.action = CommandLine::Action::Version;
  } else if (!actions.empty()) {
    for (CommandLine::Action a : actions) {
      // Repeats of one action pass, and --send and --print both count as Send, so they mix freely;
      // "--list --check" is refused.
      if (a != actions.front()) {
        return {std::nullopt,
                "quillmnu: --list, --list-printers, --send and --check go one at a time" +
                    std::string(kSeeHelp)};
      }
    }
    line.action = actions.front();
  }
  return {line, ""};
}

// The dpi limits and the code page list come from the constants and tables and follow them; the
// other numbers, such as 600000 and 37, are plain text to be kept in step by hand.
std::string usageText(const std::string& buildDevice) {
  return "Usage: quillmnu [OPTION]...\n"
         "Set up an ESC/P dot-matrix printer from a full-screen menu of 38 entries.\n"
         "With no option, show the menu; entry 38 returns to the shell.\n"
         "\n"
         "  -d, --device=DEST   the printer: a device path (/dev/lp0, /dev/usb/lp0,\n"
         "                      /dev/ttyS0), file:PATH, socket://HOST[:PORT], cups:,\n"
         "                      cups:QUEUE, ipp://..., ipps://..., or preview:FILE.pdf\n"
         "                      or preview:FILE.png (the pages drawn into a file;\n"
         "                      preview:FILE.png?dpi=N for N dots per inch, " +
         std::to_string(kPreviewMinDpi) + " to " + std::to_string(kPreviewMaxDpi) + ",\n" +
         "                      " + std::to_string(kPreviewDefaultDpi) + " by default;\n" +
         "                      ?pins=9 for a 9-pin printer, ?top=INCHES for its\n"
         "                      top of form below the sheet's edge, joined by &);\n" +
         "                      in place of QUILLMNU_LPT1;\n"
         "                      when neither is given: " +
         buildDevice + "\n" +
         "  -t, --timeout=MS    how long the printer may take a byte, a connection or a\n"
         "                      job, in milliseconds (1 to 600000)\n"
         "  -s, --send=N[,N...] send entries 1 to 37 in order, without a screen, and exit\n"
         "  -p, --print=FILE    print the file (- for standard input) as it is; with\n"
         "                      --send, entries and files go in the order given, as one\n"
         "                      job\n"
         "      --text          the files are UTF-8 text: print them in the printer's\n"
         "                      PC437 table, line ends as CR LF\n"
         "      --code-page=N   with --text: the table to print in (437 when not given),\n"
         "                      one of " +
         codePageNumbers() + "\n" +
         "      --no-line-ends  send each entry's bytes without the CR LF that follows\n"
         "                      each of its lines, so that a setup feeds no paper\n"
         "  -c, --check         say what the printer is and whether it is ready; send\n"
         "                      nothing\n"
         "  -l, --list          list the entries and the bytes each one sends\n"
         "  -L, --list-printers list the printers this machine can name: the value for\n"
         "                      --device, kind, make and model, state\n"
         "  -h, --help          show this help and exit\n"
         "  -V, --version       show the version and exit\n"
         "\n"
         "Exit status:\n"
         "  0  done, however the menu ended; --list-printers also when it finds none\n"
         "  1  the printer failed or is not ready; the menu found no terminal it can use\n"
         "  2  a wrong command line\n"
         "  128+N  ended by signal N\n"
         "\n"
         "Example: quillmnu -d cups:epson --send 10 --print listing.txt --send 2\n";
}

std::string versionText(const std::string& version) {
  return "quillmnu " + version +
         "\n"
         "Copyright (c) 2026 the quillmnu authors\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string entryList() {
  std::string text;
  for (const PrinterCommand& command : printerCommands()) {
    text += std::to_string(command.choice()) + "\t" + std::string(command.label()) + "\t" +
            commandHex(command) + "\n";
  }
  // The last field is empty but its tab is kept, so this line splits into three fields like the
  // others.
  text += "38\t" + std::string(kFinishedLabel) + "\t\n";
  return text;
}

}  // namespace quill
