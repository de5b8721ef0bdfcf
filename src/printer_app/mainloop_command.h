// What papplMainloop will do with a command line, read as PAPPL 1.3 reads it (mainloop.c), so
// that the program can prepare for it first: its sub-command ("submit" when none is named) and
// the device URI of -v, the printer of -d. Pure.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quill::printer_app {

struct MainloopCommand {
  std::string subCommand;  // empty for --help, --version or a line PAPPL refuses
  std::optional<std::string> deviceUri;
  std::optional<std::string> printer;    // -d
  std::optional<std::string> serverUri;  // -u: the server asked, when not this user's own
  // Whether it talks to a server or is one: every sub-command but the listings of drivers and
  // devices.
  bool reachesServer() const;
  // Whether the server asked is on this machine: this user's own, or one named by -u on a
  // loopback address.
  bool serverIsLocal() const;
};

// `args`: argv after the program's name.
MainloopCommand readMainloopCommand(std::span<const char* const> args);

}  // namespace quill::printer_app
