#include "menu/program_end.h"

#include <cstdint>
#include <string>

#include "console/text_console.h"
#include "platform/dos.h"
#include "platform/printer_port.h"
#include "printer/printer_channel.h"

namespace quill {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kModuleName = "QUILLMNU";

std::string hex4(std::uint16_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

}  // namespace

// A real-mode address was a segment and an offset into it. The nearest thing here is the
// instruction address the failing statement's call returns to: its low 32 bits split into a high
// half standing for the segment and a low half for the offset. It changes from run to run as the
// loader places the program, as a DOS program's did.
[[gnu::noinline]] CodeLocation callerLocation() {
  auto address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  return {static_cast<std::uint16_t>(address >> 16), static_cast<std::uint16_t>(address)};
}

std::optional<StartupFacts> startupCheck(Dos& dos) {
  DosVersion version = dos.version();
  if (version.major < 2) return std::nullopt;
  if (version.major == 2 && version.minor < 10) {
    dos.writeStandardOutput("\r\nRequires DOS 2.10 or later\r\n");
    return std::nullopt;
  }
  StartupFacts facts;
  facts.standardInputIsConsole = dos.standardInputIsConsole();
  facts.standardOutputIsConsole = dos.standardOutputIsConsole();
  facts.breakCheckingFound = dos.breakChecking();
  dos.setBreakChecking(false);
  return facts;
}

ProgramEnd::ProgramEnd(Dos& dos, TextConsole& console, PrinterChannel& printer, PrinterPort& port,
                       StartupFacts facts, int exitPauseMs)
    : dos_(dos),
      console_(console),
      printer_(printer),
      port_(port),
      facts_(facts),
      exitPauseMs_(exitPauseMs) {}

void ProgramEnd::writeOutput(std::string_view text) {
  if (facts_.standardOutputIsConsole) {
    console_.writePlain(text);
  } else {
    dos_.writeStandardOutput(text);
  }
}

void ProgramEnd::finishRun(bool messageWritten) {
  printer_.close();
  if (messageWritten && facts_.standardInputIsConsole && facts_.standardOutputIsConsole) {
    writeOutput(kLineEnd);
    writeOutput("Hit any key to return to system");
    console_.present();
    dos_.pause(exitPauseMs_);
    // Keys pressed before the prompt could be read must not end the wait.
    console_.discardKeys();
    waitForAnyKey(console_);
    writeOutput(kLineEnd);
  }
  console_.close();
  port_.restoreCriticalErrors();
  dos_.setBreakChecking(facts_.breakCheckingFound);
  throw ProgramExit{0};
}

void ProgramEnd::stopOnFailure(const Failure& failure, int lineNumber, CodeLocation location) {
  std::string report(kLineEnd);
  report += failure.message;
  report += " in line " + std::to_string(lineNumber) + " of module ";
  report += kModuleName;
  report += " at address " + hex4(location.segment) + ":" + hex4(location.offset);
  report += kLineEnd;
  writeOutput(report);
  finishRun(true);
}

void waitForAnyKey(TextConsole& console) {
  while (console.pollKey().empty()) console.waitForKey();
}

}  // namespace quill
