/*
 * Walks the arguments once, left to right, and records the one word that is a known sub-command
 * and the values of -v, -u and -d. An empty subCommand is the answer for a line that runs none,
 * and reachesServer is then false. Both queries work from the recorded fields alone.
 */
#include "printer_app/mainloop_command.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quill::printer_app {
namespace {

constexpr std::array<std::string_view, 17> kSubCommands = {
    "add",     "autoadd", "cancel",   "default", "delete", "devices",  "drivers", "jobs",  "modify",
    "options", "pause",   "printers", "resume",  "server", "shutdown", "status",  "submit"};

// The options that take a value, the next argument.
constexpr std::string_view kWithValue = "dhjmnotuv";

}  // namespace

bool MainloopCommand::reachesServer() const {
  return !subCommand.empty() && subCommand != "drivers" && subCommand != "devices";
}

bool MainloopCommand::serverIsLocal() const {
  if (!serverUri) return true;
  const std::string_view uri = *serverUri;
  const std::size_t start = uri.find("://");
  if (start == std::string_view::npos) return false;
  std::string_view host = uri.substr(start + 3);
  host = host.substr(0, host.find('/'));
  host = host.substr(host.rfind('@') + 1);  // npos + 1 is 0: no user part
  // Comes before the cut at ':', which would split an IPv6 address.
  if (host.starts_with("[")) return host.starts_with("[::1]");
  host = host.substr(0, host.find(':'));
  // Requires digits and dots throughout, so that a name such as 127.example.com does not pass for
  // a loopback address.
  const bool numeric = host.find_first_not_of("0123456789.") == std::string_view::npos;
  return host == "localhost" || (numeric && host.starts_with("127."));
}

MainloopCommand readMainloopCommand(std::span<const char* const> args) {
  MainloopCommand command;
  std::string_view named;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "--version") return {};
    if (arg == "--") {
      ++i;  // a file follows
      continue;
    }
    if (arg.starts_with("--")) return {};
    if (arg.size() > 1 && arg[0] == '-') {
      // PAPPL 1.3 takes one value for each letter of a group, all as the first letter's.
      if (kWithValue.find(arg[1]) == std::string_view::npos) continue;
      // "-dm server drivers" takes two values, both as -d, and the later one stays: the printer is
      // "drivers".
      for (std::size_t letter = 1; letter < arg.size(); ++letter) {
        if (++i >= args.size()) return {};
        if (arg[1] == 'v') command.deviceUri = args[i];
        if (arg[1] == 'u') command.serverUri = args[i];
        if (arg[1] == 'd') command.printer = args[i];
      }
      continue;
    }
    std::size_t at = i;
    // A lone dash makes the next argument the word, even one that looks like an option.
    if (arg == "-" && ++at >= args.size()) break;
    const std::string_view word = args[at];
    i = at;
    // An unknown word, such as a file name, leaves the sub-command open.
    if (std::find(kSubCommands.begin(), kSubCommands.end(), word) == kSubCommands.end()) continue;
    if (!named.empty()) return {};
    named = word;
  }
  command.subCommand = named.empty() ? "submit" : named;
  return command;
}

}  // namespace quill::printer_app
