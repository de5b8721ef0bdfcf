// The Linux terminal in a real pty. Each test forks a small program that opens the terminal,
// shows a frame and logs every key it reads onto the screen, so that what the test sees on the
// emulated screen is what the terminal delivered.
#include "terminal/terminal_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/emergency_restore.h"
#include "support/files.h"
#include "support/pty_harness.h"
#include "support/scratch_dir.h"
#include "support/script_run.h"
#include "support/wait_until.h"

namespace quill {
namespace {

using testing::readFile;
using testing::waitUntil;

using testing::PtyOptions;
using testing::PtyProgram;
using testing::sameModes;

// start() copies these into the forked child, where terminalChild() hands escDelayMs to the
// terminal and pauses for pauseMs. Tests fill them by position, as in {300, 1500}, so the order of
// the fields matters.
struct ChildOptions {
  int escDelayMs = 300;
  int pauseMs = 0;  // a pause right after the first frame, keys left waiting
};

// Writes the whole row, blanks after the text, so a shorter text leaves nothing of a longer one
// behind. Columns count from 1 and the text from 0: column 1 takes text[0], and what passes the
// last column is cut.
void put(Frame& frame, int row, std::string_view text) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    std::size_t i = static_cast<std::size_t>(column - 1);
    frame.cells[cellIndex(row, column)].character =
        static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
  }
}

// A letter for the kind, then the code, so that the tests can wait for exact text: 'u' logs as
// C117, the up arrow as E72.
std::string describe(KeyPress key) {
  switch (key.kind) {
    case KeyPress::Kind::Char:
      return "C" + std::to_string(key.code);
    case KeyPress::Kind::Extended:
      return "E" + std::to_string(key.code);
    case KeyPress::Kind::Break:
      return "B";
    case KeyPress::Kind::Glyph:
      return "G" + std::to_string(key.code);
  }
  return "?";
}

// Stands for another module's restore step. It may run inside a signal handler, hence a bare
// write() and no stdio.
void markStep() noexcept { [[maybe_unused]] ssize_t n = ::write(1, "<step>", 6); }

// The same signals as kCaught in terminal_signals_linux.cc; one added only there would go
// unchecked here.
constexpr int kHandled[] = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGINT};

// Rows: 1 "ready", 2 the keys read, 3 the terminal size, 4 whether ISIG was found on.
// Keys: q ends, u shows an underline cursor, b rings, p pauses and then drops the keys waiting.
int terminalChild(ChildOptions options) {
  // Taken before open() installs its own handlers, and compared index by index after restore().
  void (*handlersBefore[std::size(kHandled)])(int);
  for (std::size_t i = 0; i < std::size(kHandled); ++i) {
    struct sigaction old {};
    sigaction(kHandled[i], nullptr, &old);
    handlersBefore[i] = old.sa_handler;
  }
  emergency::add(markStep);
  std::string error;
  LinuxTerminal terminal(options.escDelayMs);
  // Differs from the 3 below, so the exit status tells a failed open from handlers not put back.
  if (!terminal.open(error)) return 10;

  Frame frame;
  // A place away from home: the restore's scroll region reset homes the cursor, so the tests can
  // tell whether it was moved back here.
  frame.cursorRow = 5;
  frame.cursorColumn = 10;
  std::string log;
  auto refresh = [&] {
    put(frame, 1, "ready");
    // Keeps the newest keys in view: of a log of 85 characters, the last 80 are shown.
    put(frame, 2, log.size() > 80 ? log.substr(log.size() - 80) : log);
    put(frame, 3,
        std::to_string(terminal.size().rows) + "x" + std::to_string(terminal.size().columns));
    put(frame, 4, terminal.signalKeysFound() ? "isig=1" : "isig=0");
    terminal.show(frame);
  };
  auto note = [&](const std::string& entry) { log += (log.empty() ? "" : " ") + entry; };

  refresh();
  // start() returns as soon as the first frame is seen, so a test can type, resize or signal while
  // this pause still runs.
  if (options.pauseMs > 0) terminal.pause(options.pauseMs);
  for (;;) {
    // Takes every key that is ready before the next repaint; keys typed together may share one
    // frame.
    while (auto key = terminal.readKey()) {
      if (*key == KeyPress::character('q')) {
        terminal.restore();
        for (std::size_t i = 0; i < std::size(kHandled); ++i) {
          struct sigaction now {};
          sigaction(kHandled[i], nullptr, &now);
          if (now.sa_handler != handlersBefore[i]) return 3;
        }
        [[maybe_unused]] ssize_t n = ::write(1, "done\n", 5);
        return 0;
      }
      note(describe(*key));
      // Changes only the frame; the terminal learns of it at the refresh() after this loop.
      if (*key == KeyPress::character('u')) frame.cursor = CursorShape::Underline;
      if (*key == KeyPress::character('b')) terminal.bell(frame);
      if (*key == KeyPress::character('p')) {
        // Shows C112 before the pause begins, which tells the test that it can type keys to be
        // dropped.
        refresh();
        terminal.pause(400);
        terminal.discardWaiting();
        // Logged once the discard is over: a key typed after D appears must survive.
        note("D");
      }
    }
    // Reached after a wake-up without a key too, so a resize brings the new size to row 3.
    refresh();
    terminal.waitForInput();
  }
}

// By the time "ready" shows, open() has succeeded and the first frame is out. EXPECT and not
// ASSERT, since a fatal assertion cannot be used in a function that returns a value.
std::unique_ptr<PtyProgram> start(ChildOptions child = {}, PtyOptions pty = {}) {
  pty.function = [child] { return terminalChild(child); };
  auto program = std::make_unique<PtyProgram>(std::move(pty));
  EXPECT_TRUE(program->waitForText(1, "ready")) << program->screenText();
  return program;
}

bool isRaw(const termios& t) {
  // CSIZE is a mask of several bits, so it is compared and not just tested: CS7 leaves it nonzero
  // as well.
  return !(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) && !(t.c_iflag & (IXON | IXOFF | ICRNL)) &&
         !(t.c_oflag & OPOST) && (t.c_cflag & CSIZE) == CS8;
}

// Waits for the pty's modes to turn raw (or not), taking the program's output meanwhile.
bool waitForModes(PtyProgram& program, bool raw) {
  return waitUntil(
      [&] {
        // Modes that cannot be read count as neither raw nor cooked, and the wait goes on.
        const std::optional<termios> modes = program.termiosNow();
        return modes && isRaw(*modes) == raw;
      },
      2000, [&] { program.pump(20); });
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(LinuxTerminal, RunsRawAndLeavesTheTerminalAsFound) {
  testing::ScratchDir scratch;
  std::string stdoutPath = scratch.file("stdout");
  PtyOptions pty;
  pty.stdoutPath = stdoutPath;
  auto program = start({}, pty);
  ASSERT_TRUE(isRaw(*program->termiosNow()));
  // Without this, finding the same modes at the end would prove nothing.
  ASSERT_FALSE(isRaw(program->termiosBefore()));
  EXPECT_TRUE(program->waitForText(3, "25x80"));
  EXPECT_TRUE(program->waitForText(4, "isig=1"));

  program->type("ub");
  EXPECT_TRUE(program->waitUntil(
      [](const auto& s) { return s.bells() == 1 && s.cursorVisible() && s.cursorShape() == 2; }));
  EXPECT_TRUE(program->waitForText(2, "C117 C98"));

  // Taken before the q, so the tail holds the closing bytes and none from the opening.
  std::size_t mark = program->outputSize();
  program->type("q");
  auto status = program->waitExit();
  ASSERT_TRUE(status && WIFEXITED(*status)) << program->screenText();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << "3: signal handlers not put back";
  EXPECT_TRUE(sameModes(*program->termiosAfter(), program->termiosBefore()));

  const auto& screen = program->screen();
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_EQ(screen.cursorShape(), 1) << "not back to the default shape";
  EXPECT_EQ(screen.cursorRow(), 5);
  EXPECT_EQ(screen.cursorColumn(), 10);
  std::string tail = program->outputSince(mark);
  for (std::string_view part : {"\x1b[r", "\x1b[0m", "\x1b[?7h"}) {
    EXPECT_NE(tail.find(part), std::string::npos) << "missing from the end: " << part.substr(1);
  }
  // The last switch of line wrap must be on (?7h), not off (?7l). A missing ?7h would give npos
  // and pass here, but the loop above has already caught that.
  EXPECT_LT(program->output().rfind("\x1b[?7l"), program->output().rfind("\x1b[?7h"));

  // Standard output stays the program's own: none of the terminal's bytes went there.
  EXPECT_EQ(readFile(stdoutPath), "done\n");
}

class LinuxTerminalFatal : public ::testing::TestWithParam<int> {};

TEST_P(LinuxTerminalFatal, RestoresAndDiesOfTheSignal) {
  const int sig = GetParam();
  auto program = start();
  std::size_t mark = program->outputSize();
  program->signal(sig);
  auto status = program->waitExit();
  ASSERT_TRUE(status);
  // Death by the signal itself, not an exit with 128 + sig: for SIGTERM, a plain exit with 143
  // would fail here.
  ASSERT_TRUE(WIFSIGNALED(*status)) << "wait status " << *status;
  EXPECT_EQ(WTERMSIG(*status), sig);
  EXPECT_TRUE(sameModes(*program->termiosAfter(), program->termiosBefore()));
  EXPECT_TRUE(program->screen().cursorVisible());
  EXPECT_EQ(program->screen().cursorRow(), 5);
  std::string tail = program->outputSince(mark);
  EXPECT_NE(tail.find("\x1b[?7h"), std::string::npos);
  EXPECT_NE(tail.find("<step>"), std::string::npos) << "other restore steps did not run";
}

// Names each case by the signal without its SIG prefix, such as TERM.
INSTANTIATE_TEST_SUITE_P(Signals, LinuxTerminalFatal, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(LinuxTerminal, StopRestoresAndContinueGoesRawAndRepaints) {
  auto program = start();
  program->signal(SIGTSTP);
  ASSERT_TRUE(program->waitStopped());
  // Takes in the restore bytes written just before the stop, so that the emulated screen is up to
  // date.
  program->pump(50);
  EXPECT_TRUE(sameModes(*program->termiosNow(), program->termiosBefore()));
  EXPECT_TRUE(program->screen().cursorVisible());

  std::size_t mark = program->outputSize();
  program->signal(SIGCONT);
  EXPECT_TRUE(waitForModes(*program, true));
  // Looks only at output since the mark: the old "ready" may still stand on the screen and would
  // prove no repaint.
  EXPECT_TRUE(program->waitUntil([&](const auto&) {
    return program->outputSince(mark).find("ready") != std::string::npos;
  })) << "no repaint after continuing";
  EXPECT_NE(program->outputSince(mark).find("\x1b[?7l"), std::string::npos);
  program->type("k");
  EXPECT_TRUE(program->waitForText(2, "C107")) << program->screenText();
}

TEST(LinuxTerminal, ResizeRepaintsAtTheNewSizeEvenDuringAPause) {
  // 1500 ms of pause leave time for the resize to arrive while the child is not reading keys.
  auto program = start({300, 1500});
  std::size_t mark = program->outputSize();
  program->resize(20, 60);
  EXPECT_TRUE(program->waitForText(3, "20x60")) << program->screenText();
  // The frame from before the resize, shown again while the pause went on.
  EXPECT_NE(program->outputSince(mark).find("25x80"), std::string::npos);

  // The child logged 20x60 only after its pause, so this resize has to wake waitForInput().
  program->resize(30, 100);
  EXPECT_TRUE(program->waitForText(3, "30x100")) << program->screenText();
  EXPECT_TRUE(program->waitForText(1, "ready"));
}

TEST(LinuxTerminal, InterruptIsABreakAfterTheKeysTypedBeforeIt) {
  auto program = start({300, 600});
  program->type("xy");
  // In the terminal's input before the signal, while the program pauses.
  ASSERT_TRUE(waitUntil([&] { return program->typedAhead() == 2; }, 2000)) << program->typedAhead();
  // Sent as a signal, not typed as Ctrl-C: the handler only counts a break, and the keys already
  // waiting must still come first.
  program->signal(SIGINT);
  EXPECT_TRUE(program->waitForText(2, "C120 C121 B")) << program->screenText();
  // And it wakes a wait for keys.
  program->signal(SIGINT);
  EXPECT_TRUE(program->waitForText(2, "C120 C121 B B")) << program->screenText();
}

TEST(LinuxTerminal, EscapeAloneAfterTheDelaySplitSequenceAsOneKey) {
  auto program = start({300, 0});
  program->type("\x1b");
  EXPECT_TRUE(program->waitForText(2, "C27")) << program->screenText();
  program->type("\x1b[");
  // Well under the 300 ms escape delay, so the late A still completes ESC [ A, the up arrow.
  sleepMs(50);
  program->type("A");
  EXPECT_TRUE(program->waitForText(2, "E72")) << program->screenText();
  // Checks the row from its start, so a stray key logged between the two would show.
  EXPECT_EQ(program->screen().rowText(2).substr(0, 7), "C27 E72");
}

TEST(LinuxTerminal, DiscardDropsTheKeysWaiting) {
  auto program = start();
  program->type("p");
  ASSERT_TRUE(program->waitForText(2, "C112"));
  // Ends in half a sequence: were ESC [ to survive the discard, the k typed next would be read as
  // part of it.
  program->type("zz\x1b[");
  ASSERT_TRUE(program->waitForText(2, "D"));
  program->type("k");
  EXPECT_TRUE(program->waitForText(2, "C107"));
  EXPECT_EQ(program->screen().rowText(2).substr(0, 11), "C112 D C107");
}

// The kernel signals only the session leader (the harness's stand-in shell), so the program has
// to notice the hang-up on its terminal.
TEST(LinuxTerminal, HangUpEndsTheProgramAsAHangUp) {
  auto program = start();
  program->hangUp();
  // The program sees the hang-up itself and raises SIGHUP with its default action, so the wait
  // status matches that of a signal from the kernel.
  auto status = program->waitExit(2000);
  ASSERT_TRUE(status) << "still running after the terminal went away";
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGHUP);
}

// Nothing is set up before open(): every call returns at once, the waits included.
TEST(LinuxTerminal, AnUnopenedTerminalDoesNothing) {
  auto start = std::chrono::steady_clock::now();
  LinuxTerminal terminal(25);
  Frame frame;
  frame.cells[0].character = 'x';
  terminal.show(frame);
  terminal.bell(frame);
  terminal.setSignalKeys(true);
  EXPECT_EQ(terminal.readKey(), std::nullopt);
  terminal.waitForInput();
  // Twice the 30 seconds allowed below: a real pause fails the test, a slow machine does not.
  terminal.pause(60'000);
  terminal.discardWaiting();
  terminal.restore();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "it waited";
}

TEST(LinuxTerminal, OpenWithoutAControllingTerminalGivesAReason) {
  // Run in a child because setsid() and the replaced standard input would otherwise stay with the
  // test runner.
  const testing::ScriptOutcome child = testing::runInChild([] {
    // No controlling terminal, and no terminal on standard input to stand in for it either.
    ::setsid();
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    std::string error;
    LinuxTerminal terminal(25);
    const bool opened = terminal.open(error);
    // Exits with 0 only when open() both refused and gave a reason.
    return !opened && !error.empty() ? 0 : 1;
  });
  EXPECT_TRUE(child.exited(0)) << child.out << child.err;
}

}  // namespace
}  // namespace quill
