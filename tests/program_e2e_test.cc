// The real program in a pseudo-terminal, read through a terminal emulator, with a pty pair as
// the printer: what a user sees and what the printer receives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "support/files.h"
#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/pty_printer.h"
#include "support/scratch_dir.h"
#include "support/screen_pictures.h"

namespace quill {
namespace {

using testing::readFile;

using testing::describe;
using testing::errorScreenWaiting;
using testing::kErrorScreenPicture;
using testing::kMenuPicture;
using testing::menuWaiting;
using testing::PtyOptions;
using testing::PtyPrinter;
using testing::PtyProgram;
using testing::trimmed;
using testing::VtermScreen;

// Runs the built program in a pseudo-terminal and checks it from both ends: text, colours, cursor
// and exit status on the screen side, exact bytes on the side of the pty that plays the printer. A
// test starts the program, waits for the menu, types an entry and waits for what should follow
// before it compares. start() may be called several times in one test: the program is replaced,
// while the printer stays the same, so a stray byte from an earlier round spoils a later
// comparison. That is why several tests end with an empty read once the program has left.
class ProgramTest : public ::testing::Test {
 protected:
  // An empty device means the fixture's own pty. A path takes its place in QUILLMNU_LPT1, and the
  // pty printer should then receive nothing.
  PtyOptions options(std::string device = "") {
    PtyOptions o;
    o.binary = QUILLMNU_TEST_BINARY;
    o.environment.push_back({"QUILLMNU_LPT1", device.empty() ? printer.path() : device});
    return o;
  }

  // The new program is built before the pointer lets go of the old one, so a test that starts a
  // second one should first see the first one end, or both run for a moment.
  void start(PtyOptions o) { program = std::make_unique<PtyProgram>(std::move(o)); }
  void start() { start(options()); }

  // A failed ASSERT leaves this helper but not the test that called it. The test goes on and may
  // fail again further down, so the first failure, which carries the screen, is the one to read.
  void expectMenu() { ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program); }

  // Types without waiting for anything. The caller makes sure that the prompt is up, or relies on
  // typed-ahead keys being taken in order.
  void choose(std::string_view entry) {
    program->type(entry);
    program->type("\r");
  }

  void finish() { testing::finishThroughEntry38(*program); }

  // Declared before the program and so destroyed after it: the printer's pty still exists while
  // the program is being ended.
  PtyPrinter printer;
  std::unique_ptr<PtyProgram> program;
};

// Rows and columns count from 1 as on the terminal, while the picture is an array from 0, hence
// row - 1.
TEST_F(ProgramTest, MenuScreenCellByCell) {
  start();
  expectMenu();
  const VtermScreen& screen = program->screen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(trimmed(screen.rowText(row)), kMenuPicture[row - 1]) << "row " << row;
    for (int column = 1; column <= 80; ++column) {
      VtermScreen::Cell cell = screen.cell(row, column);
      // Bright white (15) on blue (1) is the rule, with two exceptions: columns 25 to 54 of row 1
      // are 14 on 7, and columns 58 to 70 of row 21 change the foreground alone.
      int foreground = 15, background = 1;
      if (row == 1 && column >= 25 && column <= 54) foreground = 14, background = 7;
      if (row == 21 && column >= 58 && column <= 70) foreground = 12;
      EXPECT_EQ(cell.background, background) << row << "," << column;
      // A blank shows no foreground, so its colour may be anything; its background is still
      // compared.
      if (cell.glyph != U' ') {
        EXPECT_EQ(cell.foreground, foreground) << row << "," << column;
      }
      EXPECT_FALSE(cell.blink) << row << "," << column;
    }
  }
  EXPECT_EQ(screen.cursorShape(), 2);  // underline while overwriting
  finish();
  EXPECT_EQ(printer.read(100), "");
}

TEST_F(ProgramTest, CommandsReachThePrinterExactly) {
  start();
  // The lengths are spelled out because a command may hold a zero byte: built from the bare
  // literal, the entry for 13 would stop after two bytes instead of five. Entries 7 and 36 send
  // two commands, each with its own line end. 1.5 and 2.5 both act as choice 2, so a half goes to
  // the even number; rounding 2.5 up would send choice 3, which begins with 0x0A.
  struct Case {
    const char* entry;
    std::string bytes;
  } cases[] = {
      {"1", std::string("\x1B\x40\r\n", 4)},
      {"6", std::string("\x1B\x33\x0A\r\n", 5)},
      {"7", std::string("\x12\r\n\x1B\x50\r\n", 7)},
      {"13", std::string("\x1B\x57\x00\r\n", 5)},
      {"36", std::string("\x1B\x78\x01\r\n\x1B\x6B\x07\r\n", 10)},
      {"1.5", std::string("\x0C\r\n", 3)},
      {"2.5", std::string("\x0C\r\n", 3)},
      {"\"7\"", std::string("\x12\r\n\x1B\x50\r\n", 7)},
  };
  for (const Case& c : cases) {
    expectMenu();
    choose(c.entry);
    // Waits for as many bytes as the case expects. A surplus byte that comes later is caught by
    // the next case or by the empty read at the end.
    EXPECT_EQ(printer.readAtLeast(c.bytes.size(), 3000), c.bytes) << c.entry;
  }
  // Two choices typed at once arrive back to back.
  expectMenu();
  program->type("3\r21\r");
  // Three bytes from choice 3 and four from choice 21 make the seven.
  EXPECT_EQ(printer.readAtLeast(7, 3000), std::string("\x0A\r\n\x1B\x54\r\n", 7));
  finish();
  EXPECT_EQ(printer.read(100), "");
}

TEST_F(ProgramTest, NoticeThenTheMenuAgain) {
  start();
  // 0 and 39 lie just outside the range at either end, abc is no number and the last entry is a
  // bare Enter. No key is typed to dismiss the notice, so the wait for the menu in the next round
  // also shows that it goes away by itself.
  for (const char* entry : {"0", "39", "abc", ""}) {
    expectMenu();
    choose(entry);
    ASSERT_TRUE(program->waitForText(7, "You must enter a number between 1 and 38"))
        << describe(*program);
    const VtermScreen& screen = program->screen();
    // find() counts from 0, so 20 is column 21, the cell looked at next.
    EXPECT_EQ(screen.rowText(7).find("You must"), 20u);
    VtermScreen::Cell cell = screen.cell(7, 21);
    EXPECT_TRUE(cell.blink);
    EXPECT_EQ(cell.foreground, 4);
    EXPECT_EQ(cell.background, 7);
    EXPECT_EQ(screen.cell(1, 1).background, 1);
  }
  finish();
  EXPECT_EQ(printer.read(100), "");
}

// The comma makes two values where one is wanted, and the prompt itself turns the line down: no
// notice and no new menu, just a message and a second prompt below.
TEST_F(ProgramTest, RedoFromStartNeverReachesTheConversion) {
  start();
  expectMenu();
  choose("1,2");
  ASSERT_TRUE(program->waitForText(23, "Redo from start")) << describe(*program);
  // The entry stood on row 24. Its line end, the message and the new prompt have scrolled it up by
  // three rows.
  EXPECT_EQ(trimmed(program->screen().rowText(21)), "ENTER CHOICE :  1,2");
  EXPECT_EQ(trimmed(program->screen().rowText(22)), "");
  EXPECT_EQ(trimmed(program->screen().rowText(24)), "ENTER CHOICE :");
  choose("2");
  // Had the 1 of the refused line been taken as a choice, its ESC @ would come before these bytes.
  EXPECT_EQ(printer.readAtLeast(3, 3000), "\x0C\r\n");
  finish();
}

// Follows one long entry through wrapping, scrolling, Backspace, insert mode and Esc, then uses
// the same prompt for a normal choice to show that nothing of the long line is left in it.
TEST_F(ProgramTest, LineEntryWrapsScrollsAndEditsAcrossTheWrap) {
  start();
  expectMenu();
  std::string line;
  for (int i = 0; i < 70; ++i) line += static_cast<char>('a' + i % 26);
  program->type(line);
  // 64 characters fill row 24 from column 17; the 65th wraps, which scrolls rows 1 to 24.
  ASSERT_TRUE(program->waitUntil([&](const VtermScreen& screen) {
    // 70 letters less the 64 on the first row leave 6 on row 24, which puts the cursor in column
    // 7.
    return trimmed(screen.rowText(24)) == line.substr(64) && screen.cursorColumn() == 7;
  })) << describe(*program);
  EXPECT_EQ(trimmed(program->screen().rowText(23)), "ENTER CHOICE :  " + line.substr(0, 64));
  // After scrolling by one row, the top row shows the second line of the menu, which has index 1.
  EXPECT_EQ(trimmed(program->screen().rowText(1)), kMenuPicture[1]);
  // Seven Backspaces: the last one crosses back to column 80 of the row above.
  program->type(std::string(7, '\x7f'));
  ASSERT_TRUE(program->waitUntil([](const VtermScreen& screen) {
    return screen.cursorRow() == 23 && screen.cursorColumn() == 80;
  })) << describe(*program);
  EXPECT_EQ(trimmed(program->screen().rowText(24)), "");
  // Six of the Backspaces clear the wrapped letters and the seventh takes the 64th, leaving 63.
  EXPECT_EQ(trimmed(program->screen().rowText(23)), "ENTER CHOICE :  " + line.substr(0, 63));
  EXPECT_EQ(program->screen().cursorShape(), 2);  // underline: overwrite mode
  program->type("\x1b[2~");                       // Ins
  ASSERT_TRUE(program->waitUntil([](const VtermScreen& screen) {
    return screen.cursorShape() == 1 && screen.cursorVisible();  // block: insert mode
  })) << describe(*program);
  // Esc is also the first byte of sequences such as the Ins key above. Waiting for the line to
  // clear keeps the next typed digit from following it directly, where the two could be read as
  // one key.
  program->type("\x1b");  // Esc erases the whole line
  ASSERT_TRUE(program->waitUntil([](const VtermScreen& screen) {
    return trimmed(screen.rowText(23)) == "ENTER CHOICE :" && screen.cursorRow() == 23 &&
           screen.cursorColumn() == 17;
  })) << describe(*program);
  choose("2");
  EXPECT_EQ(printer.readAtLeast(3, 3000), "\x0C\r\n");
  finish();
}

TEST_F(ProgramTest, FunctionKeyLineSwitchedByCtrlT) {
  start();
  expectMenu();
  program->type("\x14");
  ASSERT_TRUE(program->waitForText(25, "1       2       3")) << describe(*program);
  EXPECT_EQ(trimmed(program->screen().rowText(25)),
            "1       2       3       4       5       6       7       8       9       10");
  // Drawing row 25 must not carry the cursor away from the prompt on row 24.
  EXPECT_EQ(program->screen().cursorRow(), 24);
  program->type("\x14");
  ASSERT_TRUE(program->waitUntil([](const VtermScreen& screen) {
    return trimmed(screen.rowText(25)).empty();
  })) << describe(*program);
  finish();
}

TEST_F(ProgramTest, ChoiceThirtyEightLeavesTheScreenBlue) {
  start();
  expectMenu();
  choose("37.5");  // rounds to 38
  std::optional<int> status = program->waitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const VtermScreen& screen = program->screen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(trimmed(screen.rowText(row)), "") << row;
    // Trimmed text is empty for a blank row of any colour, so the background of the last column is
    // what shows that the blue reaches the right edge.
    EXPECT_EQ(screen.cell(row, 80).background, 1) << row;
  }
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_TRUE(screen.cursorVisible());
  testing::expectTerminalGivenBack(*program);
  EXPECT_EQ(printer.read(100), "");
}

// Compares the whole picture by text, but colours just where they matter: the headline's row and
// the bottom row. The headline is one unbroken bar of 57 cells, columns 12 to 68, so the blanks
// between its words must blink and carry its colours too.
void expectErrorScreen(const VtermScreen& screen) {
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(trimmed(screen.rowText(row)), kErrorScreenPicture[row - 1]) << row;
  }
  for (int column = 1; column <= 80; ++column) {
    bool headline = column >= 12 && column <= 68;
    VtermScreen::Cell cell = screen.cell(6, column);
    EXPECT_EQ(cell.background, headline ? 7 : 1) << column;
    EXPECT_EQ(cell.blink, headline) << column;
    if (headline) {
      EXPECT_EQ(cell.foreground, 4);
    }
    EXPECT_EQ(screen.cell(25, column).background, 1);
  }
  EXPECT_FALSE(screen.cursorVisible());
}

TEST_F(ProgramTest, PrinterErrorScreenForEveryKindOfFailure) {
  // The first device cannot be opened, and the second opens but refuses every write. The last two
  // entries fail on the number, with a working printer, and must still end in the same screen.
  struct Case {
    const char* device;  // empty: the pty printer
    const char* entry;
  } cases[] = {
      {"/nonexistent/lp9", "1"},
      {"/dev/full", "2"},
      {"", "1E39"},
      {"", "5.5%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.entry);
    start(options(c.device));
    expectMenu();
    choose(c.entry);
    ASSERT_TRUE(program->waitUntil(errorScreenWaiting)) << describe(*program);
    expectErrorScreen(program->screen());
    program->type(" ");
    finish();
  }
  EXPECT_EQ(printer.read(100), "");
}

// With standard error sent to a log, each printer failure leaves its reason there, as --send
// words it, while the screen stays the error screen; a number failure is no printer's.
TEST_F(ProgramTest, PrinterFailuresGoToStandardErrorWhenItIsNotTheTerminal) {
  testing::ScratchDir scratch;
  PtyOptions o = options("/nonexistent/lp9");
  o.stderrPath = scratch.file("printer.log");
  start(std::move(o));
  // The number failure stands between two printer failures, so a line wrongly logged for it would
  // show in the middle of the text. Entries 7 and 36 each consist of two commands, yet each is
  // expected to leave one line.
  for (const char* entry : {"7", "1E39", "36"}) {
    SCOPED_TRACE(entry);
    expectMenu();
    choose(entry);
    ASSERT_TRUE(program->waitUntil(errorScreenWaiting)) << describe(*program);
    expectErrorScreen(program->screen());
    program->type(" ");
  }
  finish();
  // Read after finish(), when the program has ended and can add nothing more.
  const std::string text = readFile(scratch.file("printer.log"));
  const std::string remedy =
      "; name one with --device or QUILLMNU_LPT1; quillmnu --list-printers shows those found\n";
  EXPECT_EQ(text,
            "quillmnu: /nonexistent/lp9: Device unavailable: No such file or directory (entry 7)" +
                remedy +
                "quillmnu: /nonexistent/lp9: Device unavailable: No such file or directory (entry "
                "36)" +
                remedy);
}

TEST_F(ProgramTest, ErrorScreenWaitEndsOnAKeyButNotOnBreakOrKeypadFive) {
  start(options("/nonexistent/lp9"));
  expectMenu();
  choose("1");
  ASSERT_TRUE(program->waitUntil(errorScreenWaiting)) << describe(*program);
  // Taken before any key is sent, so that a single bell from the prompt makes the final count
  // differ.
  const int bells = program->screen().bells();
  // Keys typed with the interrupt not yet taken would count as typed before it.
  const std::optional<long> asleep = testing::waitUntilAsleep(*program);
  ASSERT_TRUE(asleep);
  program->signal(SIGINT);
  ASSERT_TRUE(testing::waitUntilAsleepAgain(*program, *asleep));
  program->type("\x1BOu\x1B[E");  // the keypad 5, two ways
  program->type("\x1B[A");        // Up
  ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
  finish();
  // Had anything before it ended the wait, Up would have reached the prompt, which refuses it
  // with a bell.
  EXPECT_EQ(program->screen().bells(), bells);
}

// Were the 5 left for the prompt, it would be a valid choice, and the missing printer would bring
// the error screen back in place of the notice.
TEST_F(ProgramTest, KeyTypedAheadEndsTheWaitAndTheNextReachesThePrompt) {
  start(options("/nonexistent/lp9"));
  expectMenu();
  // 5 ends the error screen's wait at once; Enter is then an empty entry, which gives the notice.
  program->type("1\r5\r");
  ASSERT_TRUE(program->waitForText(7, "You must enter a number between 1 and 38"))
      << describe(*program);
  finish();
}

// With the function-key line switched on, the same printer failure ends the program after a report
// instead of returning to the menu, and the exit status is still 0.
TEST_F(ProgramTest, FunctionKeyLineThenAPrinterFailureEndsInTheFatalReport) {
  start(options("/nonexistent/lp9"));
  expectMenu();
  program->type("\x14");  // Ctrl-T
  ASSERT_TRUE(program->waitForText(25, "10")) << describe(*program);
  choose("1");
  ASSERT_TRUE(program->waitForText(15, "Hit any key to return to system")) << describe(*program);
  const VtermScreen& screen = program->screen();
  EXPECT_EQ(trimmed(screen.rowText(7)),
            "           AN ERROR HAS OCCURED WHILE ATTEMPTING TO SET YOUR PRINTER");
  EXPECT_EQ(trimmed(screen.rowText(9)),
            "             Check your printer to ascertain that it is ON and it");
  std::string report = trimmed(screen.rowText(13));
  EXPECT_TRUE(
      report.starts_with("Illegal function call in line 10070 of module QUILLMNU at address "))
      << report;
  // The fixed wording, with its final blank, is 66 characters long, which leaves nine for the
  // address. The address itself is not compared.
  EXPECT_EQ(report.size(), 75u);
  EXPECT_EQ(trimmed(screen.rowText(25)).substr(0, 1), "1");  // the function-key line stays
  ASSERT_TRUE(testing::typeUntilExit(*program, "k")) << describe(*program);
  std::optional<int> status = program->waitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  testing::expectTerminalGivenBack(*program);
}

TEST_F(ProgramTest, FatalReportIntoRedirectedOutputDoesNotWait) {
  testing::ScratchDir scratch;
  PtyOptions o = options("/nonexistent/lp9");
  o.stdoutPath = scratch.file("report.txt");
  // Passed as a copy, because o.stdoutPath is needed again to read the report.
  start(o);
  expectMenu();
  program->type("\x14");
  // Typed straight after Ctrl-T: keys are taken in order, so the function-key line is on before
  // the choice is made.
  choose("1");
  // No key is typed after the choice, so a program that waited for one would fail here.
  std::optional<int> status = program->waitExit();
  ASSERT_TRUE(status) << describe(*program);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  std::string report = readFile(o.stdoutPath);
  EXPECT_TRUE(
      report.starts_with("\r\nIllegal function call in line 10070 of module QUILLMNU at address "))
      << report;
  EXPECT_TRUE(report.ends_with("\r\n"));
  // The 75 characters of the report on the screen plus a line end before and after it.
  EXPECT_EQ(report.size(), 79u);
}

TEST_F(ProgramTest, BreakAtThePrompt) {
  // The break comes once as a typed byte and once as a signal, and both must look the same. The 12
  // is never followed by Enter, so the printer must stay silent in both rounds.
  for (bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "SIGINT" : "Ctrl-C");
    start();
    expectMenu();
    program->type("12");
    ASSERT_TRUE(program->waitForText(24, "ENTER CHOICE :  12"));
    if (bySignal) {
      program->signal(SIGINT);
    } else {
      program->type("\x03");
    }
    ASSERT_TRUE(program->waitForText(24, "Hit any key to return to system")) << describe(*program);
    EXPECT_EQ(trimmed(program->screen().rowText(23)), "ENTER CHOICE :  12*Break*");
    ASSERT_TRUE(testing::typeUntilExit(*program, "x")) << describe(*program);
    std::optional<int> status = program->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    testing::expectTerminalGivenBack(*program);
  }
  EXPECT_EQ(printer.read(100), "");
}

TEST_F(ProgramTest, BreakWithOutputRedirected) {
  testing::ScratchDir scratch;
  PtyOptions o = options();
  o.stdoutPath = scratch.file("break.txt");
  start(o);
  expectMenu();
  program->type("4\x03");
  std::optional<int> status = program->waitExit();
  ASSERT_TRUE(status) << describe(*program);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  // An exact match: the text alone, with no line end and no request for a key. The terminal keeps
  // the entry without the break text after it.
  EXPECT_EQ(readFile(o.stdoutPath), "*Break*");
  EXPECT_EQ(trimmed(program->screen().rowText(24)), "ENTER CHOICE :  4");
}

// The options that print fail when standard output cannot take what they print (a full disk):
// exit 1 and the reason on standard error, never a silent 0.
TEST_F(ProgramTest, PrintingToAFullStandardOutputExitsOne) {
  testing::ScratchDir scratch;
  const std::vector<std::string> cases[] = {
      {"--help"}, {"--list"}, {"--version"}, {"--check", "--device", printer.path()}};
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments[0]);
    PtyOptions o = options();
    o.arguments = arguments;
    // This device can be opened, but every write to it fails for lack of space.
    o.stdoutPath = "/dev/full";
    o.stderrPath = scratch.file("stderr");
    start(std::move(o));
    std::optional<int> status = program->waitExit();
    ASSERT_TRUE(status) << describe(*program);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    // The rounds share one path, so the match also relies on the file starting empty each time.
    EXPECT_EQ(readFile(scratch.file("stderr")),
              "quillmnu: standard output: No space left on device\n");
  }
}

}  // namespace
}  // namespace quill
