#include "menu/menu_cycle.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "console/text_console.h"
#include "platform/cp437.h"
#include "printer/printer_channel.h"
#include "support/fake_dos.h"
#include "support/fake_printer_port.h"
#include "support/fake_terminal.h"
#include "support/screen_pictures.h"

namespace quill {
namespace {

using testing::FakeDisplay;
using testing::FakeDos;
using testing::FakeKeyboard;
using testing::FakePrinterPort;
using testing::kErrorScreenPicture;
using testing::kMenuPicture;

std::string rowUtf8(const TextConsole& console, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    cp437::appendUtf8(text, console.cell(row, column).character);
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string frameRowUtf8(const Frame& frame, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    cp437::appendUtf8(text, frame.cells[cellIndex(row, column)].character);
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class MenuCycleTest : public ::testing::Test {
 protected:
  static constexpr int kNoticePause = 77;

  MenuCycleTest() {
    facts = *startupCheck(dos);
    port.takeOverCriticalErrors();
  }

  // Runs the program until it ends, telling `log` of each failed command; gives the exit status.
  int run(MenuCycle::FailureReporter log = {}) {
    ProgramEnd end(dos, console, printer, port, facts, 5);
    MenuCycle cycle(console, printer, dos, end, kNoticePause);
    cycle.reportFailuresTo(std::move(log));
    try {
      cycle.run();
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
  }

  // Keys typed one after another, each delivered when the program waits for input.
  void typeLater(std::string_view text) {
    for (char c : text)
      keyboard.arriving.push_back(KeyPress::character(static_cast<std::uint8_t>(c)));
  }

  bool errorScreenShown() const {
    for (const Frame& frame : display.frames) {
      if (frameRowUtf8(frame, 6) ==
          "           AN ERROR HAS OCCURED WHILE ATTEMPTING TO SET YOUR PRINTER") {
        return true;
      }
    }
    return false;
  }

  FakeDos dos;
  FakeDisplay display;
  FakeKeyboard keyboard;
  TextConsole console{display, keyboard};
  FakePrinterPort port;
  PrinterChannel printer{port};
  StartupFacts facts;
};

TEST_F(MenuCycleTest, MenuScreen) {
  ProgramEnd end(dos, console, printer, port, facts, 5);
  MenuCycle cycle(console, printer, dos, end, kNoticePause);
  console.setColor(15, 1, 1);
  cycle.drawMenu();
  console.print("ENTER CHOICE :  ", PrintEnding::Stay);
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(rowUtf8(console, row), kMenuPicture[row - 1]) << row;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      std::uint8_t expected = 0x1F;
      if (row == 1 && column >= 25 && column <= 54) expected = 0x7E;   // yellow on light grey
      if (row == 21 && column >= 58 && column <= 70) expected = 0x1C;  // light red on blue
      ASSERT_EQ(console.cell(row, column).attribute, expected) << row << "," << column;
    }
  }
}

TEST_F(MenuCycleTest, ChoiceOneThenEnd) {
  typeLater("1\r1\r38\r");
  EXPECT_EQ(run(), 0);
  // Two commands back to back, nothing else.
  EXPECT_EQ(port.delivered,
            (std::vector<std::uint8_t>{0x1B, 0x40, 0x0D, 0x0A, 0x1B, 0x40, 0x0D, 0x0A}));
  EXPECT_EQ(port.opens, 1);
  EXPECT_EQ(port.closes, 1);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(console.cell(row, column), (ScreenCell{' ', 0x1F})) << row << "," << column;
    }
  }
  EXPECT_EQ(display.last().cursorRow, 1);
  EXPECT_EQ(display.last().cursorColumn, 1);
  EXPECT_EQ(display.last().cursor, CursorShape::Default);
  EXPECT_TRUE(dos.pauses.empty());
}

// Each time the printer is tried (opened, or offered a byte), the display already shows the
// model as it stands: the entry's line end has scrolled the title away before the first try.
TEST_F(MenuCycleTest, ScrollAfterEnterIsShownBeforeThePrinterIsTried) {
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "printer there" : "opening refused");
    display.frames.clear();
    port.refuseOpen = !opens;
    std::vector<Frame> shownAtTry;
    std::vector<ScreenGrid> modelAtTry;
    port.onDeviceCall = [&] {
      shownAtTry.push_back(display.last());
      modelAtTry.push_back(console.cells());
    };
    typeLater(opens ? "3\r38\r" : "3\rx38\r");
    run();
    // An opening and three bytes (0A 0D 0A), or the one opening refused.
    ASSERT_EQ(shownAtTry.size(), opens ? 4u : 1u);
    for (std::size_t i = 0; i < shownAtTry.size(); ++i) {
      EXPECT_TRUE(shownAtTry[i].cells == modelAtTry[i]) << "try " << i << " behind the model";
    }
    EXPECT_EQ(frameRowUtf8(shownAtTry[0], 23), "ENTER CHOICE :  3");
    EXPECT_EQ(frameRowUtf8(shownAtTry[0], 1), kMenuPicture[1]);
    EXPECT_EQ(frameRowUtf8(shownAtTry[0], 24), "");
  }
}

struct EntryCase {
  const char* entry;
  enum Outcome { Sends, Notice, ErrorScreen, Ends } outcome;
  std::vector<std::uint8_t> bytes;  // for Sends
};

class MenuEntryTest : public MenuCycleTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(MenuEntryTest, Outcome) {
  const EntryCase& c = GetParam();
  typeLater(c.entry);
  typeLater("\r");
  if (c.outcome == EntryCase::ErrorScreen) typeLater("x");  // ends the error screen's wait
  if (c.outcome != EntryCase::Ends) typeLater("38\r");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(port.delivered, c.outcome == EntryCase::Sends ? c.bytes : std::vector<std::uint8_t>{});
  EXPECT_EQ(dos.pauses,
            c.outcome == EntryCase::Notice ? std::vector<int>{kNoticePause} : std::vector<int>{});
  EXPECT_EQ(errorScreenShown(), c.outcome == EntryCase::ErrorScreen);
  EXPECT_TRUE(keyboard.arriving.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MenuEntryTest,
    ::testing::Values(
        EntryCase{"1.5", EntryCase::Sends, {0x0C, 0x0D, 0x0A}},
        EntryCase{"2.5", EntryCase::Sends, {0x0C, 0x0D, 0x0A}},
        EntryCase{"3.5", EntryCase::Sends, {0x1B, 0x32, 0x0D, 0x0A}},
        EntryCase{"37.49", EntryCase::Sends, {0x1B, 0x78, 0x00, 0x0D, 0x0A}},
        EntryCase{"0.99999998", EntryCase::Sends, {0x1B, 0x40, 0x0D, 0x0A}},
        EntryCase{"12abc", EntryCase::Sends, {0x1B, 0x57, 0x01, 0x0D, 0x0A}},
        EntryCase{"1 2", EntryCase::Sends, {0x1B, 0x57, 0x01, 0x0D, 0x0A}},
        EntryCase{"&H1A", EntryCase::Sends, {0x1B, 0x71, 0x00, 0x0D, 0x0A}},
        EntryCase{"&17", EntryCase::Sends, {0x1B, 0x77, 0x00, 0x0D, 0x0A}},
        EntryCase{"5%", EntryCase::Sends, {0x1B, 0x30, 0x0D, 0x0A}},
        EntryCase{"\"7\"", EntryCase::Sends, {0x12, 0x0D, 0x0A, 0x1B, 0x50, 0x0D, 0x0A}},
        EntryCase{"37.5", EntryCase::Ends, {}}, EntryCase{"38.000001", EntryCase::Ends, {}},
        EntryCase{"3.8E1", EntryCase::Ends, {}}, EntryCase{"", EntryCase::Notice, {}},
        EntryCase{"0", EntryCase::Notice, {}}, EntryCase{"-5", EntryCase::Notice, {}},
        EntryCase{"39", EntryCase::Notice, {}}, EntryCase{"0.5", EntryCase::Notice, {}},
        EntryCase{"38.5", EntryCase::Notice, {}}, EntryCase{"abc", EntryCase::Notice, {}},
        EntryCase{"&HFFFF", EntryCase::Notice, {}}, EntryCase{"38.000002", EntryCase::Notice, {}},
        EntryCase{"0.99999997", EntryCase::Notice, {}},
        EntryCase{"1E39", EntryCase::ErrorScreen, {}},
        EntryCase{"1E400", EntryCase::ErrorScreen, {}},
        EntryCase{"5.5%", EntryCase::ErrorScreen, {}}, EntryCase{"%", EntryCase::ErrorScreen, {}}));

TEST_F(MenuCycleTest, NoticeScreenThenTheWholeMenuAgain) {
  typeLater("0\r38\r");
  run();
  ASSERT_EQ(dos.pauses.size(), 1u);
  // The frame shown for the pause is the notice alone.
  const Frame* notice = nullptr;
  for (const Frame& frame : display.frames) {
    if (frameRowUtf8(frame, 7).find("You must enter") != std::string::npos) notice = &frame;
  }
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(frameRowUtf8(*notice, 7),
            "                    You must enter a number between 1 and 38");
  EXPECT_EQ(notice->cells[cellIndex(7, 21)].attribute, 0xF4);
  EXPECT_EQ(notice->cells[cellIndex(7, 20)].attribute, 0x1F);
  EXPECT_EQ(notice->cursorRow, 8);
  // The menu after it is complete and in the normal colours.
  const Frame& menu = display.frames[display.frames.size() - 2];
  EXPECT_EQ(frameRowUtf8(menu, 1), kMenuPicture[0]);
  EXPECT_EQ(menu.cells[cellIndex(24, 1)].attribute, 0x1F);
}

TEST_F(MenuCycleTest, PrinterErrorScreenThenTheMenu) {
  port.refuseOpen = true;
  typeLater("1\r");
  typeLater("x");
  typeLater("38\r");
  run();
  const Frame* screen = nullptr;
  for (const Frame& frame : display.frames) {
    if (frameRowUtf8(frame, 25) == "Press any key to continue....") screen = &frame;
  }
  ASSERT_NE(screen, nullptr);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(frameRowUtf8(*screen, row), kErrorScreenPicture[row - 1]) << row;
  }
  for (int column = 1; column <= kScreenColumns; ++column) {
    bool headline = column >= 12 && column <= 68;
    EXPECT_EQ(screen->cells[cellIndex(6, column)].attribute, headline ? 0xF4 : 0x1F) << column;
    EXPECT_EQ(screen->cells[cellIndex(24, column)].attribute, 0x1F);
    EXPECT_EQ(screen->cells[cellIndex(25, column)].attribute, 0x1F);
  }
  EXPECT_EQ(screen->cursorRow, 24);
  EXPECT_EQ(screen->cursorColumn, 1);
  EXPECT_EQ(screen->cursor, CursorShape::Hidden);
  EXPECT_TRUE(port.delivered.empty());
}

TEST_F(MenuCycleTest, KeyTypedWhileThePrinterWasTriedEndsTheWaitAndTheRestReachesThePrompt) {
  port.refuseOpen = true;
  // 5 and Enter typed ahead while the printer is tried: 5 ends the wait, Enter is an empty entry.
  keyboard.type("1\r5\r");
  typeLater("38\r");
  run();
  // Had the 5 not ended the wait it would have been an entry of its own, failing again.
  EXPECT_EQ(port.calls, (std::vector<std::string>{"takeOver", "open refused", "restore"}));
  EXPECT_EQ(dos.pauses, std::vector<int>{kNoticePause});  // the Enter gave the notice
}

TEST_F(MenuCycleTest, FailureMidCommandIsNotRepeated) {
  port.failWrite(2, WriteResult::deviceError(kPaperOut));  // CR LF of the first line of 7
  typeLater("7\rx7\r38\r");
  run();
  EXPECT_TRUE(errorScreenShown());
  EXPECT_EQ(port.delivered,
            (std::vector<std::uint8_t>{0x12, 0x0D, 0x12, 0x0D, 0x0A, 0x1B, 0x50, 0x0D, 0x0A}));
  EXPECT_EQ(port.opens, 1);
}

// The failure log hears of each printer command that failed, with its entry, and of nothing
// else: a number too large to read after a good command is no failure of that command's.
TEST_F(MenuCycleTest, TheFailureLogHearsOfEachFailedCommandAndOfNothingElse) {
  // 7 is seven bytes on the wire; the next command fails at its first.
  port.failWrite(7, WriteResult::deviceError(kPaperOut, ENOSPC, "out of paper"));
  typeLater("7\r1E39\rx3\rx38\r");
  std::vector<std::pair<int, std::string>> logged;
  run([&](const PrinterFailure& failure, int entry) {
    logged.emplace_back(entry, failure.fault.reason);
  });
  EXPECT_EQ(port.delivered.size(), 7u) << "7 did not go out whole";
  EXPECT_TRUE(dos.pauses.empty()) << "1E39 was read as a number, not an overflow";
  EXPECT_EQ(logged, (std::vector<std::pair<int, std::string>>{{3, "out of paper"}}));
}

TEST_F(MenuCycleTest, ErrorScreenWithTheFunctionKeyLineShownEndsInTheFatalReport) {
  port.refuseOpen = true;
  keyboard.arriving.push_back(KeyPress::character(20));  // Ctrl-T
  typeLater("1\r");
  typeLater("q");  // ends the final wait
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(rowUtf8(console, 7),
            "           AN ERROR HAS OCCURED WHILE ATTEMPTING TO SET YOUR PRINTER");
  EXPECT_EQ(rowUtf8(console, 9),
            "             Check your printer to ascertain that it is ON and it");
  EXPECT_EQ(rowUtf8(console, 10), "                                 is ON-LINE.");
  std::string report = rowUtf8(console, 13);
  EXPECT_TRUE(
      report.starts_with("Illegal function call in line 10070 of module QUILLMNU at address "))
      << report;
  EXPECT_EQ(report.size(), 75u);
  EXPECT_EQ(rowUtf8(console, 15), "Hit any key to return to system");
  EXPECT_EQ(dos.pauses.size(), 1u);
  EXPECT_TRUE(keyboard.arriving.empty());
}

TEST_F(MenuCycleTest, FatalReportGoesToRedirectedOutputWithoutWaiting) {
  dos.outputIsConsole = false;
  facts = *startupCheck(dos);
  port.refuseOpen = true;
  keyboard.arriving.push_back(KeyPress::character(20));
  typeLater("1\r");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(dos.standardOutput.starts_with(
      "\r\nIllegal function call in line 10070 of module QUILLMNU at address "));
  EXPECT_EQ(dos.standardOutput.find("Hit any key"), std::string::npos);
  EXPECT_TRUE(dos.pauses.empty());
}

TEST_F(MenuCycleTest, BreakAtThePrompt) {
  typeLater("12");
  keyboard.arriving.push_back(KeyPress::character(3));
  typeLater("z");
  EXPECT_EQ(run(), 0);
  // The two line ends after the message scroll it up from the prompt's row 24.
  EXPECT_EQ(rowUtf8(console, 22), "ENTER CHOICE :  12*Break*");
  EXPECT_EQ(rowUtf8(console, 23), "Hit any key to return to system");
  EXPECT_TRUE(port.delivered.empty());
}

TEST_F(MenuCycleTest, BreakWithOutputRedirected) {
  dos.outputIsConsole = false;
  facts = *startupCheck(dos);
  typeLater("4");
  keyboard.arriving.push_back(KeyPress::breakKey());
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(dos.standardOutput, "*Break*");
  EXPECT_EQ(rowUtf8(console, 24), "ENTER CHOICE :  4");
}

// A display that keeps nothing, so that only the program's own memory is measured.
class ForgetfulDisplay : public Display {
 public:
  void show(const Frame&) override { ++shows; }
  void bell(const Frame&) override {}
  long shows = 0;
};

// Hands over scripted keys one per wait, as a user typing, and records how deep the stack is and
// how much heap is in use whenever the program reads a key. It allocates nothing while it runs.
class ProbingKeyboard : public Keyboard {
 public:
  explicit ProbingKeyboard(std::string script) : script_(std::move(script)) {
    depths.reserve(kMaxReads);
    heap.reserve(kMaxReads);
  }
  std::optional<KeyPress> readKey() override {
    char here;
    if (depths.size() < kMaxReads) {
      depths.push_back(reinterpret_cast<std::uintptr_t>(&here));
      heap.push_back(mallinfo2().uordblks);
    }
    if (taken_ == delivered_) return std::nullopt;
    return KeyPress::character(static_cast<std::uint8_t>(script_[taken_++]));
  }
  void waitForInput() override {
    if (delivered_ == script_.size()) throw std::runtime_error("script exhausted");
    ++delivered_;
  }
  void discardWaiting() override { taken_ = delivered_; }

  static constexpr std::size_t kMaxReads = 100000;
  std::vector<std::uintptr_t> depths;
  std::vector<std::size_t> heap;

 private:
  std::string script_;
  std::size_t delivered_ = 0;
  std::size_t taken_ = 0;
};

// A printer that is never there, and keeps no log that would grow.
class AbsentPrinter : public PrinterPort {
 public:
  void takeOverCriticalErrors() override {}
  void restoreCriticalErrors() override {}
  OpenResult open(std::string_view) override {
    ++opens;
    return {};
  }
  bool isCharacterDevice(DeviceHandle) override { return true; }
  void setRawMode(DeviceHandle) override {}
  bool isNetworkRedirected(DeviceHandle) override { return false; }
  bool hasParallelPort(DeviceHandle) override { return true; }
  WriteResult writeByte(DeviceHandle, std::uint8_t) override { return WriteResult::refused(); }
  WriteResult endCommand(DeviceHandle) override { return WriteResult::accepted(); }
  void close(DeviceHandle) override {}
  int opens = 0;
};

// Counts pauses instead of logging them.
class CountingDos : public FakeDos {
 public:
  void pause(int) override { ++pauseCount; }
  int pauseCount = 0;
};

TEST(MenuCycleSoak, AThousandNoticesAndFailuresLeaveNothingBehind) {
  std::string script;
  for (int i = 0; i < 1000; ++i) script += "0\r1\rx";
  script += "38\r";
  CountingDos dos;
  ForgetfulDisplay display;
  ProbingKeyboard keyboard(script);
  TextConsole console(display, keyboard);
  AbsentPrinter port;
  PrinterChannel printer(port);
  StartupFacts facts = *startupCheck(dos);
  ProgramEnd end(dos, console, printer, port, facts, 0);
  MenuCycle cycle(console, printer, dos, end, 0);
  try {
    cycle.run();
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(dos.pauseCount, 1000);
  EXPECT_EQ(port.opens, 1000);
  ASSERT_GT(keyboard.depths.size(), 7000u);
  ASSERT_LT(keyboard.depths.size(), ProbingKeyboard::kMaxReads);
  // Every key is read at a stack depth and with a heap in use already seen in the first rounds.
  std::size_t early = keyboard.depths.size() / 10;
  std::vector<std::uintptr_t> earlyDepths(keyboard.depths.begin(), keyboard.depths.begin() + early);
  std::size_t earlyHeap = *std::max_element(keyboard.heap.begin(), keyboard.heap.begin() + early);
  for (std::size_t i = early; i < keyboard.depths.size(); ++i) {
    ASSERT_NE(std::find(earlyDepths.begin(), earlyDepths.end(), keyboard.depths[i]),
              earlyDepths.end())
        << "key read " << i << " at a new stack depth";
    ASSERT_LE(keyboard.heap[i], earlyHeap) << "key read " << i;
  }
}

}  // namespace
}  // namespace quill
