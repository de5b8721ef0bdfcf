// The real program against the terminal as people have it: keys typed ahead of a screen, bursts
// of refused keys, the cursor style they had, pasted text, windows smaller than 80 x 25, escape
// sequences split by a slow link. What the user sees is read through a terminal emulator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/scratch_dir.h"
#include "support/screen_pictures.h"

namespace quill {
namespace {

using namespace quill::testing;

constexpr const char* kNoPrinter = "/nonexistent/quillmnu-test-printer";
constexpr const char* kPressAnyKey = "Press any key to continue....";

PtyOptions withPrinter(const std::string& device) {
  PtyOptions o;
  o.binary = QUILLMNU_TEST_BINARY;
  o.environment.push_back({"QUILLMNU_LPT1", device});
  return o;
}

class TerminalE2e : public ::testing::Test {
 protected:
  // Starts the program and waits for its menu.
  void start(PtyOptions o = withPrinter(kNoPrinter)) {
    program = std::make_unique<PtyProgram>(std::move(o));
    ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
  }
  // Erases the line typed so far and ends the user's way.
  void eraseLineAndFinish() {
    program->type("\x15");
    finishThroughEntry38(*program);
  }

  std::unique_ptr<PtyProgram> program;
};

// The DECSCUSR parameter of the last cursor style sequence in the bytes; -1 if there is none.
int lastCursorStyle(const std::string& bytes) {
  std::size_t at = bytes.rfind(" q");
  while (at != std::string::npos) {
    std::size_t start = bytes.rfind("\x1b[", at);
    if (start != std::string::npos && at - start == 3 && std::isdigit(bytes[start + 2])) {
      return bytes[start + 2] - '0';
    }
    at = at == 0 ? std::string::npos : bytes.rfind(" q", at - 1);
  }
  return -1;
}

TEST_F(TerminalE2e, TheErrorScreenReachesTheTerminalThoughAKeyWaits) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::size_t mark = program->outputSize();
  // The space is already waiting when the failure comes: it ends the error screen at once.
  program->type("1\r ");
  ASSERT_TRUE(program->waitUntil([&](const VtermScreen& s) {
    return menuWaiting(s) && program->outputSince(mark).find(kPressAnyKey) != std::string::npos;
  })) << describe(*program);
  // The screen stood whole for a moment: replayed up to its last text, it is the error screen.
  std::string since = program->outputSince(mark);
  VtermScreen replay;
  replay.feed(since.substr(0, since.find(kPressAnyKey) + std::string_view(kPressAnyKey).size()));
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(trimmed(replay.rowText(row)), kErrorScreenPicture[row - 1]) << "row " << row;
  }
  finishThroughEntry38(*program);
}

TEST_F(TerminalE2e, EveryRefusedKeyOfABurstRingsOnce) {
  ASSERT_NO_FATAL_FAILURE(start());
  int before = program->screen().bells();
  program->type(
      "\x07"
      "5\x07\x1b[A\x07");  // Ctrl-G, a digit, Ctrl-G, Up, Ctrl-G
  // Every bell of the burst goes out before the echo of a key typed after it.
  program->type("6");
  ASSERT_TRUE(program->waitForText(24, "ENTER CHOICE :  56")) << describe(*program);
  EXPECT_EQ(program->screen().bells() - before, 4);
  eraseLineAndFinish();
}

// libvterm reports a steady bar (DECSCUSR 6) as shape 3 and a block as 1.
constexpr int kBarShape = 3;
constexpr int kBlockShape = 1;

TEST_F(TerminalE2e, TheCursorStyleFoundAtStartComesBackAtEveryEnd) {
  PtyOptions o = withPrinter(kNoPrinter);
  o.emulatorStartsWith = "\x1b[6 q";
  o.answerQueries = true;
  ASSERT_NO_FATAL_FAILURE(start(o));
  EXPECT_EQ(program->screen().cursorShape(), 2) << "the underline of overwrite mode";

  // A stop gives the terminal its style back; the program's own comes back with it. (The
  // reply was sent with the menu's first bytes; the program takes it when it next reads.)
  program->pump(100);
  program->signal(SIGTSTP);
  ASSERT_TRUE(program->waitStopped());
  program->pump(50);
  EXPECT_EQ(program->screen().cursorShape(), kBarShape);
  program->signal(SIGCONT);
  ASSERT_TRUE(program->waitUntil([](const VtermScreen& s) {
    return menuWaiting(s) && s.cursorShape() == 2;
  })) << describe(*program);

  std::size_t mark = program->outputSize();
  finishThroughEntry38(*program);
  EXPECT_EQ(program->screen().cursorShape(), kBarShape);
  EXPECT_EQ(lastCursorStyle(program->outputSince(mark)), 6);
}

TEST_F(TerminalE2e, ATerminalThatDoesNotAnswerGetsItsDefaultCursor) {
  PtyOptions o = withPrinter(kNoPrinter);
  o.emulatorStartsWith = "\x1b[6 q";
  ASSERT_NO_FATAL_FAILURE(start(o));
  std::size_t mark = program->outputSize();
  finishThroughEntry38(*program);
  EXPECT_EQ(lastCursorStyle(program->outputSince(mark)), 0);
  EXPECT_EQ(program->screen().cursorShape(), kBlockShape);
}

TEST_F(TerminalE2e, PastedTextGoesIntoTheLineEvenWhereItsCodeIsAControlKey) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A heart (code 3, Ctrl-C), a section sign (21, Ctrl-U), a note (13, Enter), a left arrow
  // (27, Esc), a pilcrow (20, Ctrl-T) and an inverse bullet (8, Backspace).
  program->type("\u2665\u00a7\u266a\u2190\u00b6\u25d8");
  ASSERT_TRUE(program->waitForText(24, "ENTER CHOICE :  \u2665\u00a7\u266a\u2190\u00b6\u25d8"))
      << describe(*program);
  EXPECT_EQ(program->screen().cursorColumn(), 23);
  // Whatever the pasted text did comes before the echo of a key typed after it.
  program->type("7");
  ASSERT_TRUE(program->waitForText(24, "ENTER CHOICE :  \u2665\u00a7\u266a\u2190\u00b6\u25d87"))
      << describe(*program);
  EXPECT_FALSE(program->exited());
  EXPECT_EQ(program->screen().cursorColumn(), 24);
  EXPECT_EQ(trimmed(program->screen().rowText(25)), "") << "no function-key line";
  eraseLineAndFinish();
}

TEST_F(TerminalE2e, On80x24TheErrorScreenShowsItsInstruction) {
  PtyOptions o = withPrinter(kNoPrinter);
  o.rows = 24;
  // The menu and its prompt as on 80 x 25: the row left out is the empty row 25.
  ASSERT_NO_FATAL_FAILURE(start(o));
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(trimmed(program->screen().rowText(row)), kMenuPicture[row - 1]) << "row " << row;
  }
  program->type("1\r");
  // Rows 2 to 25 of the error screen.
  ASSERT_TRUE(program->waitForText(24, kPressAnyKey)) << describe(*program);
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(trimmed(program->screen().rowText(row)), kErrorScreenPicture[row]) << "row " << row;
  }
  program->type(" ");
  finishThroughEntry38(*program);
}

// The job control a shell gives: Ctrl-Z stops the program as SIGTSTP does, the terminal given
// back; continued, it repaints and goes on with the keys typed after the Ctrl-Z.
TEST_F(TerminalE2e, CtrlZStopsTheProgramUnderAShellWithJobControl) {
  ASSERT_NO_FATAL_FAILURE(start());
  program->type(
      "4\x1a"
      "5");
  ASSERT_TRUE(program->waitStopped()) << describe(*program);
  program->pump(50);
  EXPECT_TRUE(sameModes(*program->termiosNow(), program->termiosBefore()));
  EXPECT_TRUE(program->screen().cursorVisible());
  program->signal(SIGCONT);
  ASSERT_TRUE(program->waitUntil([](const VtermScreen& s) {
    return trimmed(s.rowText(24)) == "ENTER CHOICE :  45" && s.cursorColumn() == 19;
  })) << describe(*program);
  EXPECT_EQ(trimmed(program->screen().rowText(1)), kMenuPicture[0]) << "repainted in full";
  eraseLineAndFinish();
}

// With no shell to continue it a stop cannot happen, and Ctrl-Z is the key of code 26.
TEST_F(TerminalE2e, CtrlZIsTypedWhereAStopCannotHappen) {
  PtyOptions o = withPrinter(kNoPrinter);
  o.placement = Placement::WithoutJobControl;
  ASSERT_NO_FATAL_FAILURE(start(o));
  program->type("\x1a");
  ASSERT_TRUE(program->waitForText(24, "ENTER CHOICE :  \u2192")) << describe(*program);
  EXPECT_FALSE(program->waitStopped(200));
  eraseLineAndFinish();
}

// As under `setsid quillmnu` or `su user -c quillmnu`: no controlling terminal, so no /dev/tty,
// but standard input and output are the terminal.
TEST_F(TerminalE2e, StandardInputAndOutputServeWhenThereIsNoControllingTerminal) {
  PtyOptions o = withPrinter(kNoPrinter);
  o.placement = Placement::NoControllingTerminal;
  ASSERT_NO_FATAL_FAILURE(start(o));
  program->type("12\x7f");
  ASSERT_TRUE(program->waitUntil([](const VtermScreen& s) {
    return trimmed(s.rowText(24)) == "ENTER CHOICE :  1" && s.cursorColumn() == 18;
  })) << describe(*program);
  eraseLineAndFinish();
}

// What a refused terminal gets: one line on standard error, exit status 1, and a terminal that
// has not been touched.
void expectRefused(PtyOptions o, const std::string& term) {
  ScratchDir scratch;
  o.stderrPath = scratch.file("stderr");
  PtyProgram program(o);
  std::optional<int> status = program.waitExit();
  ASSERT_TRUE(status) << describe(program);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_EQ(readFile(o.stderrPath),
            "quillmnu: needs a terminal: TERM=" + term +
                " names a terminal that cannot place the cursor; without one, --send "
                "sends entries (quillmnu --send 7)\n");
  EXPECT_EQ(program.output(), "");
  ASSERT_TRUE(program.termiosAfter());
  EXPECT_TRUE(sameModes(program.termiosBefore(), *program.termiosAfter()));
}

TEST_F(TerminalE2e, ADumbTerminalIsRefusedInOneLine) {
  PtyOptions o = withPrinter(kNoPrinter);
  o.environment.push_back({"TERM", "dumb"});
  expectRefused(o, "dumb");
}

TEST_F(TerminalE2e, ATerminalWhoseEntryCannotPlaceTheCursorIsRefused) {
  ScratchDir scratch;
  std::ofstream(scratch.file("glass.src")) << "quill-glass|a glass teletype,\n\tcols#80, bel=^G,\n";
  const std::string compile =
      "tic -o " + scratch.file("terminfo") + " " + scratch.file("glass.src") + " 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0);
  PtyOptions o = withPrinter(kNoPrinter);
  o.environment.push_back({"TERMINFO", scratch.file("terminfo")});
  o.environment.push_back({"TERM", "quill-glass"});
  expectRefused(o, "quill-glass");
}

TEST_F(TerminalE2e, AnUnsetTermIsTakenForAnAnsiTerminal) {
  PtyOptions o = withPrinter(kNoPrinter);
  o.binary = "/usr/bin/env";
  o.arguments = {"-u", "TERM", QUILLMNU_TEST_BINARY};
  ASSERT_NO_FATAL_FAILURE(start(o));
  finishThroughEntry38(*program);
}

// The build's own program, with the default delay: a Left arrow split by 40 ms on a slow link
// still moves the cursor back instead of erasing the line and typing "[D".
TEST_F(TerminalE2e, AnEscapeSequenceSplitBy40MsIsStillOneKey) {
  if (QUILLMNU_BINARY_ESC_DELAY_MS < 60) {
    GTEST_SKIP() << "this build was configured with QUILLMNU_ESC_DELAY_MS="
                 << QUILLMNU_BINARY_ESC_DELAY_MS << ", shorter than the default";
  }
  PtyOptions o = withPrinter(kNoPrinter);
  o.binary = QUILLMNU_BINARY;
  ASSERT_NO_FATAL_FAILURE(start(o));
  program->type("12");
  ASSERT_TRUE(program->waitForText(24, "ENTER CHOICE :  12")) << describe(*program);
  program->type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  program->type("[Dx");
  ASSERT_TRUE(program->waitUntil([](const VtermScreen& s) {
    return trimmed(s.rowText(24)) == "ENTER CHOICE :  1x" && s.cursorColumn() == 19;
  })) << describe(*program);
  eraseLineAndFinish();
}

}  // namespace
}  // namespace quill
