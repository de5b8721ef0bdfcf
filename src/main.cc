// Wires the Linux layer to the program: the terminal, the start-up check, the printer device's
// error reports taken over for the whole run, and the menu cycle until one of its ends.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "build_config.h"
#include "console/text_console.h"
#include "menu/menu_cycle.h"
#include "menu/program_end.h"
#include "platform/dos_linux.h"
#include "platform/printer_port_linux.h"
#include "platform/terminal_linux.h"
#include "printer/printer_channel.h"

int main() {
  using namespace quill;
  std::string error;
  // In main's frame rather than on the heap: its screen buffers share pages with main's other
  // objects, and the first frame waits on fewer fresh pages.
  LinuxTerminal terminal(build::kEscDelayMs);
  if (!terminal.open(error)) {
    std::fprintf(stderr, "quillmnu: needs a terminal: %s\n", error.c_str());
    return 1;
  }
  LinuxDos dos(terminal);
  std::optional<StartupFacts> facts = startupCheck(dos);
  if (!facts) return 0;

  LinuxPrinterPort port(lpt1DevicePath(std::getenv("QUILLMNU_LPT1"), build::kLpt1Device),
                        build::kDeviceTimeoutMs);
  port.takeOverCriticalErrors();
  TextConsole console(terminal, terminal);
  PrinterChannel printer(port);
  ProgramEnd end(dos, console, printer, port, *facts, build::kExitPauseMs);
  MenuCycle cycle(console, printer, dos, end, build::kNoticePauseMs);
  try {
    cycle.run();
  } catch (const ProgramExit& exit) {
    terminal.restore();
    return exit.status;
  }
}
