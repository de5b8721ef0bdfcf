// Wires the Linux layer to the program: the command line first; with no options, the terminal,
// the start-up check, the printer device's error reports taken over for the whole run, and the
// menu cycle until one of its ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "build_config.h"
#include "cli/command_line.h"
#include "cli/list_printers.h"
#include "cli/print_job.h"
#include "cli/script_commands.h"
#include "console/text_console.h"
#include "destinations/printer_port_linux.h"
#include "menu/menu_cycle.h"
#include "menu/program_end.h"
#include "platform/emergency_restore.h"
#include "platform/printable.h"
#include "printer/printer_channel.h"
#include "terminal/dos_linux.h"
#include "terminal/terminal_linux.h"

namespace {

using namespace quill;

// The destination's warnings, each a line of standard error as the program's own.
void warnOnStandardError(PrinterPort& port) {
  port.observeWarnings([](std::string_view message) {
    const std::string line = "quillmnu: " + printable(std::string(message)) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  });
}

int runMenu(const std::string& setting, int timeoutMs) {
  std::string error;
  // In main's frame rather than on the heap: its screen buffers share pages with main's other
  // objects, and the first frame waits on fewer fresh pages.
  LinuxTerminal terminal(build::kEscDelayMs);
  if (!terminal.open(error)) {
    std::fprintf(stderr, "quillmnu: needs a terminal: %s\n", printable(error).c_str());
    return 1;
  }
  LinuxDos dos(terminal);
  std::optional<StartupFacts> facts = startupCheck(dos);
  if (!facts) return 0;

  LinuxPrinterPort port(setting, timeoutMs);
  port.takeOverCriticalErrors();
  TextConsole console(terminal, terminal);
  PrinterChannel printer(port);
  ProgramEnd end(dos, console, printer, port, *facts, build::kExitPauseMs);
  MenuCycle cycle(console, printer, dos, end, build::kNoticePauseMs);
  // The error screen names no reason; a log that standard error goes to (2>>printer.log) gets
  // each failure's line, as --send writes it. Never on the screen's own terminal.
  if (!::isatty(STDERR_FILENO)) {
    warnOnStandardError(port);
    cycle.reportFailuresTo([&port](const Failure& failure, int entry) {
      const std::string line = entryFailureLine(port, failure, entry) + "\n";
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
    });
  }
  try {
    cycle.run();
  } catch (const ProgramExit& exit) {
    terminal.restore();
    return exit.status;
  }
  return 0;
}

// QUILLMNU_LPT1 when set and not empty, else the build's device.
std::string settingFromEnvironment() {
  return lpt1DevicePath(std::getenv("QUILLMNU_LPT1"), build::kLpt1Device);
}

// Where the setting in force comes from, for --list-printers.
std::string settingSource(const CommandLine& line) {
  if (line.device) return "--device";
  const char* environment = std::getenv("QUILLMNU_LPT1");
  if (environment != nullptr && *environment != '\0') return "QUILLMNU_LPT1";
  return "the build's default";
}

// Standard output written whole, or a failure when it cannot be (a closed pipe, a full disk).
int print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::perror("quillmnu: standard output");
    return 1;
  }
  return 0;
}

bool usesPrinter(CommandLine::Action action) {
  switch (action) {
    case CommandLine::Action::Menu:
    case CommandLine::Action::Send:
    case CommandLine::Action::Check:
      return true;
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
    case CommandLine::Action::List:
    // Lists what there is to choose from, the setting only marked among it: a setting that can
    // never work is a reason to look there, not to refuse.
    case CommandLine::Action::ListPrinters:
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments, nothing but the menu: the start-up reads no option.
  if (argc <= 1) {
    return runMenu(settingFromEnvironment(), build::kDeviceTimeoutMs);
  }
  const ParsedCommandLine parsed = parseCommandLine(argc, argv);
  if (!parsed.commandLine) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    return 2;
  }
  const CommandLine& line = *parsed.commandLine;
  const std::string setting = line.device ? *line.device : settingFromEnvironment();
  const int timeoutMs = line.timeoutMs.value_or(build::kDeviceTimeoutMs);
  // With options, a destination that can never work is the command line's fault; only the
  // bare menu shows it as a printer that fails.
  if (usesPrinter(line.action)) {
    std::string error;
    if (!destinationUsable(setting, settingSource(line), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
  }
  switch (line.action) {
    case CommandLine::Action::Help:
      return print(usageText(build::kLpt1Device));
    case CommandLine::Action::Version:
      return print(versionText(build::kVersion));
    case CommandLine::Action::List:
      return print(entryList());
    case CommandLine::Action::Send: {
      // A printer on a serial line is made raw while it is open; a kill must not leave it so.
      emergency::FatalSignalGuard guard;
      LinuxPrinterPort port(setting, timeoutMs);
      warnOnStandardError(port);
      std::string error, warning;
      const int status = line.printsFiles() ? printUnit(port, line.unit, line.text, error, warning)
                                            : sendEntries(port, line.entries(), error);
      if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
      if (status != 0) std::fprintf(stderr, "%s\n", error.c_str());
      return status;
    }
    case CommandLine::Action::Check: {
      std::string report, error;
      const int status = checkPrinter(setting, timeoutMs, report, error);
      if (print(report) != 0) return 1;
      if (status != 0) std::fprintf(stderr, "%s\n", error.c_str());
      return status;
    }
    case CommandLine::Action::ListPrinters: {
      std::string list, notes;
      const int status =
          listPrinters(SystemTree{}, timeoutMs, setting, settingSource(line), list, notes);
      if (print(list) != 0) return 1;
      std::fputs(notes.c_str(), stderr);
      return status;
    }
    case CommandLine::Action::Menu:
      break;
  }
  return runMenu(setting, timeoutMs);
}
