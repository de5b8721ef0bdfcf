// The program's main routine: the menu drawn, a choice read and carried out, over and over, with
// one failure trap that turns every failure into the printer error screen and a fresh start.
#pragma once

#include <functional>
#include <string_view>

#include "failure.h"
#include "menu/program_end.h"
#include "printer/printer_channel.h"

namespace quill {

class Dos;
class PrinterChannel;
class TextConsole;

// The one failure trap of the run.
class ErrorTrap {
 public:
  enum class State { NotInstalled, Armed, Handling };

  ErrorTrap(TextConsole& console, ProgramEnd& end) : console_(console), end_(end) {}

  // Makes the printer error screen the handler of later failures; again changes nothing.
  void install();
  // Handles a failure caught while Armed: the error screen, a wait for any key, Armed again.
  // A failure raised by the screen itself, or one arriving while not Armed, ends the program
  // through the fatal report.
  void handle(const Failure& failure);
  State state() const { return state_; }

 private:
  void showErrorScreen();

  TextConsole& console_;
  ProgramEnd& end_;
  State state_ = State::NotInstalled;
  // The statement of the error screen being carried out, for the fatal report.
  int line_ = 0;
  CodeLocation location_;
};

class MenuCycle {
 public:
  MenuCycle(TextConsole& console, PrinterChannel& printer, Dos& dos, ProgramEnd& end,
            int noticePauseMs);

  // Hears of each failure of an entry's printer command (the failure, whole, and the entry)
  // before the error screen shows it: the screen names no reason, a log can.
  using FailureReporter = std::function<void(const PrinterFailure&, int entry)>;
  void reportFailuresTo(FailureReporter reporter) { reporter_ = std::move(reporter); }

  // Runs until the program ends; never returns (the end throws ProgramExit).
  [[noreturn]] void run();

  // Clears the screen and writes the menu; the cursor is left at row 24, column 1.
  void drawMenu();
  // The notice for a number outside 1 to 38, its pause, and the normal colours again.
  void showChoiceNotice();

 private:
  // The passes after the first step, until a notice asks for the first step again.
  void runPasses();

  TextConsole& console_;
  PrinterChannel& printer_;
  ProgramEnd& end_;
  ErrorTrap trap_;
  Dos& dos_;
  int noticePauseMs_;
  FailureReporter reporter_;
  int sending_ = 0;  // the entry whose printer command is under way, 0 for none
};

}  // namespace quill
