/*
 * Runs the start-up check and the ways the program ends against fakes for DOS, display, keyboard
 * and printer port. The fixture builds each ProgramEnd from the facts startupCheck takes out of
 * the fake DOS, so the break setting is followed from being switched off to being put back. Both
 * ends leave by throwing ProgramExit, which exitStatus turns into a number; the tests then look at
 * what the fakes recorded.
 */
#include "menu/program_end.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/text_console.h"
#include "printer/printer_channel.h"
#include "support/fake_dos.h"
#include "support/fake_printer_port.h"
#include "support/fake_terminal.h"

namespace quill {
namespace {

using testing::FakeDisplay;
using testing::FakeDos;
using testing::FakeKeyboard;
using testing::FakePrinterPort;

// Minor versions compare as whole numbers: {2, 9} falls short of 2.10 because 9 < 10. A major
// version below 2 ends before the message, hence the empty output for {1, 99}.
TEST(StartupCheck, DosVersions) {
  struct Case {
    DosVersion version;
    bool starts;
    const char* output;
  } cases[] = {
      {{1, 99}, false, ""},
      {{2, 0}, false, "\r\nRequires DOS 2.10 or later\r\n"},
      {{2, 9}, false, "\r\nRequires DOS 2.10 or later\r\n"},
      {{2, 10}, true, ""},
      {{3, 30}, true, ""},
  };
  for (const Case& c : cases) {
    FakeDos dos;
    dos.dosVersion = c.version;
    // Differs from the input handle, so that facts taken from the wrong handle would show.
    dos.outputIsConsole = false;
    std::optional<StartupFacts> facts = startupCheck(dos);
    EXPECT_EQ(facts.has_value(), c.starts) << c.version.major << "." << c.version.minor;
    EXPECT_EQ(dos.standardOutput, c.output);
    // Only a program that starts switches the break checking off.
    EXPECT_EQ(dos.breakSettings, c.starts ? std::vector<bool>{false} : std::vector<bool>{});
    if (facts) {
      EXPECT_TRUE(facts->breakCheckingFound);
      EXPECT_FALSE(facts->standardOutputIsConsole);
      EXPECT_TRUE(facts->standardInputIsConsole);
    }
  }
}

class ProgramEndTest : public ::testing::Test {
 protected:
  static constexpr int kExitPause = 123;

  // The optional is dereferenced unchecked, so dos must hold a version that starts. The break
  // checking is now off and the critical errors taken over, which gives finishRun both to undo.
  ProgramEnd makeEnd(bool inputConsole, bool outputConsole) {
    dos.inputIsConsole = inputConsole;
    dos.outputIsConsole = outputConsole;
    StartupFacts facts = *startupCheck(dos);
    port.takeOverCriticalErrors();
    return ProgramEnd(dos, console, printer, port, facts, kExitPause);
  }

  // Runs an end and gives its exit status.
  template <typename F>
  int exitStatus(F end) {
    try {
      end();
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    ADD_FAILURE() << "the end returned";
    return -1;
  }

  std::string screenRow(int row) {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column) {
      text += static_cast<char>(console.cell(row, column).character);
    }
    // A blank row gives an empty string: find_last_not_of returns npos, and npos + 1 wraps to 0.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  // Declaration order matters: console is built on display and keyboard, and printer on port, so
  // those must be constructed first and destroyed last.
  FakeDos dos;
  FakeDisplay display;
  FakeKeyboard keyboard;
  TextConsole console{display, keyboard};
  FakePrinterPort port;
  PrinterChannel printer{port};
};

TEST_F(ProgramEndTest, PlainEndClosesEverythingAndWritesNothing) {
  ProgramEnd end = makeEnd(true, true);
  const std::uint8_t line[] = {0x1B, 0x40};
  // Sending opens the channel, so that finishRun has an open one to close.
  printer.sendLine(line);
  keyboard.type("x");
  EXPECT_EQ(exitStatus([&] { end.finishRun(false); }), 0);
  EXPECT_FALSE(printer.isOpen());
  EXPECT_EQ(port.closes, 1);
  EXPECT_EQ(port.delivered.size(), 4u);  // nothing more than the command
  EXPECT_FALSE(port.criticalErrorsTakenOver);
  EXPECT_TRUE(dos.breakSetting);  // put back as found
  EXPECT_TRUE(dos.pauses.empty());
  EXPECT_EQ(keyboard.keys.size(), 1u);  // no key was awaited
  EXPECT_EQ(display.last().cursor, CursorShape::Default);
  EXPECT_EQ(dos.standardOutput, "");
}

// finishRun calls printer_.close() unconditionally, so a channel that was not used must not touch
// the port.
TEST_F(ProgramEndTest, NeverOpenedChannelIsLeftAlone) {
  ProgramEnd end = makeEnd(true, true);
  exitStatus([&] { end.finishRun(false); });
  EXPECT_EQ(port.opens, 0);
  EXPECT_EQ(port.closes, 0);
}

TEST_F(ProgramEndTest, ReportOnTheConsoleWaitsForAKeyPressedAfterThePrompt) {
  ProgramEnd end = makeEnd(true, true);
  console.setColor(15, 1, 1);
  console.clear();
  console.setColor(2, 3);  // colours already on the cells, not the current ones, are kept
  // From row 5 the report's leading line end moves to row 6, its trailing one to 7 and finishRun's
  // own to 8 for the prompt; the line end after the key leaves row 9, column 1.
  console.moveCursor(5, 1);
  keyboard.type("ab");  // typed before the prompt: discarded
  keyboard.arriving.push_back(KeyPress::character('k'));
  keyboard.arriving.push_back(KeyPress::character('z'));
  EXPECT_EQ(exitStatus([&] {
              end.stopOnFailure(kIllegalFunctionCall, 10070, CodeLocation{0x1A2B, 0x00FF});
            }),
            0);
  EXPECT_EQ(screenRow(6),
            "Illegal function call in line 10070 of module QUILLMNU at address 1A2B:00FF");
  EXPECT_EQ(screenRow(8), "Hit any key to return to system");
  // Foreground 15 with background 1 in bits 4-6 gives 0x1F; the current colours, 2 on 3, would
  // have given 0x32.
  EXPECT_EQ(console.cell(6, 1).attribute, 0x1F);
  EXPECT_EQ(dos.pauses, std::vector<int>{kExitPause});
  EXPECT_EQ(keyboard.arriving.size(), 1u);  // exactly one key was taken
  EXPECT_EQ(console.row(), 9);
  EXPECT_EQ(console.column(), 1);
  EXPECT_EQ(dos.standardOutput, "");
}

TEST_F(ProgramEndTest, RedirectedHandleMeansNoWait) {
  struct Case {
    bool inputConsole, outputConsole;
  } cases[] = {{true, false}, {false, true}, {false, false}};
  for (const Case& c : cases) {
    FakeDos freshDos;
    // Assigning clears the last case's record while dos stays the same object, to which each new
    // ProgramEnd holds a reference.
    dos = freshDos;
    ProgramEnd end = makeEnd(c.inputConsole, c.outputConsole);
    keyboard.keys.clear();
    EXPECT_EQ(exitStatus([&] {
                end.stopOnFailure(kIllegalFunctionCall, 10070, {0xBEEF, 0x0001});
              }),
              0);
    EXPECT_TRUE(dos.pauses.empty());
    EXPECT_EQ(keyboard.waits, 0);
    std::string report =
        "\r\nIllegal function call in line 10070 of module QUILLMNU at address BEEF:0001\r\n";
    // With only the input redirected, writeOutput sends the report to the console, so nothing
    // arrives here.
    EXPECT_EQ(dos.standardOutput, c.outputConsole ? "" : report);
    EXPECT_EQ(dos.standardOutput.find("Hit any key"), std::string::npos);
  }
}

// Calls this close together may well share the high half of the address, so only both halves being
// equal counts as the same place.
TEST(CallerLocation, DiffersBetweenCallSites) {
  CodeLocation a = callerLocation();
  CodeLocation b = callerLocation();
  EXPECT_FALSE(a.segment == b.segment && a.offset == b.offset);
}

}  // namespace
}  // namespace quill
