// The program's own screens, drawn into a console by the menu cycle and the failure trap, for
// tests and benchmarks that need them without running the program. Header-only so that the
// benchmarks can use it without the test support library.
#pragma once

#include "console/text_console.h"
#include "destinations/printer_port_linux.h"
#include "failure.h"
#include "menu/menu_cycle.h"
#include "menu/program_end.h"
#include "printer/printer_channel.h"
#include "support/fake_dos.h"

namespace quill::testing {

class ProgramScreens {
 public:
  explicit ProgramScreens(TextConsole& console)
      : port_("/nonexistent/printer", 0),
        printer_(port_),
        end_(dos_, console, printer_, port_, StartupFacts{true, true, false}, 0),
        cycle_(console, printer_, dos_, end_, 0),
        trap_(console, end_) {
    trap_.install();
  }

  // Clears the screen and draws the menu; the cursor is left at row 24, column 1.
  void menu() { cycle_.drawMenu(); }
  // Shows the notice for a choice out of range, then sets the normal colours again.
  void notice() { cycle_.showChoiceNotice(); }
  // Shows the printer error screen and waits for a key: the console's keyboard must deliver one
  // once the screen waits.
  void printerError() { trap_.handle(kDeviceTimeout); }

 private:
  FakeDos dos_;
  LinuxPrinterPort port_;  // never opened: nothing is printed
  PrinterChannel printer_;
  ProgramEnd end_;
  MenuCycle cycle_;
  ErrorTrap trap_;
};

}  // namespace quill::testing
