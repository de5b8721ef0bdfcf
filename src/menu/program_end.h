// The program's start-up check and every one of its ends: the plain return, the fatal report of a
// failure that nothing caught, and the pause and key wait that let the user read a report.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "failure.h"

namespace quill {

class Dos;
class PrinterChannel;
class PrinterPort;
class TextConsole;

// Thrown by finishRun once everything is closed; main() returns its status.
struct ProgramExit {
  int status = 0;
};

// Facts taken once at start-up for the ends of the run.
struct StartupFacts {
  bool standardInputIsConsole = false;
  bool standardOutputIsConsole = false;
  bool breakCheckingFound = false;
};

// Where a failing statement stands in the program's code, as a segment and an offset.
struct CodeLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// The location of the code that called this function: the address the call returns to.
CodeLocation callerLocation();

// The version check and the setting-up of the run. Gives the facts when the program may start;
// nothing when it has ended (having written what the check writes).
std::optional<StartupFacts> startupCheck(Dos& dos);

class ProgramEnd {
 public:
  ProgramEnd(Dos& dos, TextConsole& console, PrinterChannel& printer, PrinterPort& port,
             StartupFacts facts, int exitPauseMs);

  // Plain characters on standard output: at the console's cursor, in the colours already on the
  // cells, while it is the console; otherwise into whatever it was redirected to.
  void writeOutput(std::string_view text);
  // Closes everything down and ends the program with exit status 0 (throws ProgramExit). After a
  // report or message, with both standard handles on the console, first lets the user read it.
  [[noreturn]] void finishRun(bool messageWritten);
  // Writes the fatal report of a failure that nothing caught, then finishRun.
  [[noreturn]] void stopOnFailure(const Failure& failure, int lineNumber, CodeLocation location);

 private:
  Dos& dos_;
  TextConsole& console_;
  PrinterChannel& printer_;
  PrinterPort& port_;
  StartupFacts facts_;
  int exitPauseMs_;
};

// Waits until the user presses a key that polling reports, and takes that one key.
void waitForAnyKey(TextConsole& console);

}  // namespace quill
