// Signals and hang-ups reaching the real program in each of the places where it waits: at the
// prompt, in the notice's pause, at the printer error screen and in a write to a printer that
// has stopped taking bytes. Every end must give the terminal and the printer's line back as
// they were found. The program is the build with long pauses, so that each one can be caught.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/pty_printer.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

namespace quill {
namespace {

using namespace quill::testing;

enum class Place { Prompt, Notice, ErrorScreen, SlowWrite };

const char* nameOf(Place place) {
  switch (place) {
    case Place::Prompt:
      return "Prompt";
    case Place::Notice:
      return "Notice";
    case Place::ErrorScreen:
      return "ErrorScreen";
    case Place::SlowWrite:
      return "SlowWrite";
  }
  return "?";
}

const std::string kFirst = "\x1b@\r\n";  // choice 1
const std::string kSlow = "\x0C\r\n";    // choice 2, sent to the printer that does not read

// The printer's line as an ordinary terminal line would be, so that a program that did not
// make it raw, or did not put it back, shows.
termios cookedLine(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  termios modes{};
  ::tcgetattr(fd, &modes);
  modes.c_oflag |= OPOST | ONLCR;
  modes.c_iflag |= ICRNL | IXON;
  modes.c_lflag |= ICANON | ISIG | IEXTEN;
  ::tcsetattr(fd, TCSANOW, &modes);
  ::tcgetattr(fd, &modes);
  ::close(fd);
  return modes;
}

termios lineNow(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  termios modes{};
  ::tcgetattr(fd, &modes);
  ::close(fd);
  return modes;
}

// Whether the line refuses the openings of others (TIOCEXCL), as it does while a command holds it.
bool lineExclusive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  int exclusive = 0;
  ::ioctl(fd, TIOCGEXCL, &exclusive);
  ::close(fd);
  return exclusive != 0;
}

// The screen that a terminal showing only the program's output since mark would show.
std::string paintedSince(const PtyProgram& program, std::size_t mark) {
  VtermScreen fresh(program.screen().rows(), program.screen().columns());
  fresh.feed(program.outputSince(mark));
  std::string text;
  for (int row = 1; row <= fresh.rows(); ++row) text += fresh.rowText(row) + "\n";
  return text;
}

class SignalTest : public ::testing::Test {
 protected:
  // The printer fault library only watches: its log says when the printer stopped the program.
  void start() {
    printerFound = cookedLine(printer.path());
    scratch = std::make_unique<ScratchDir>();
    log = scratch->file("printer-log");
    PtyOptions o;
    o.binary = QUILLMNU_SLOW_BINARY;
    o.environment = faultEnvironment(printer.path());
    o.environment.push_back({"QUILLMNU_FAULT_LOG", log});
    o.environment.push_back({"QUILLMNU_LPT1", printer.path()});
    program = std::make_unique<PtyProgram>(std::move(o));
  }

  // Waits until the program has found the printer unable to take a byte, reading the screen
  // meanwhile.
  bool waitUntilPrinterBusy() {
    return waitUntil([&] { return faultLogHas(log, "busy"); }, 20000, [&] { program->pump(10); });
  }

  void choose(const std::string& entry) {
    ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
    program->type(entry + "\r");
  }

  // Sends a first command, so that the printer is open and its line raw, then goes to place.
  void reach(Place place) {
    start();
    choose("1");
    ASSERT_EQ(printer.readAtLeast(kFirst.size()), kFirst);
    EXPECT_FALSE(lineNow(printer.path()).c_oflag & OPOST) << "the printer's line is raw";
    switch (place) {
      case Place::Prompt:
        ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
        break;
      case Place::Notice:
        choose("0");
        ASSERT_TRUE(program->waitForText(7, "You must enter a number")) << describe(*program);
        break;
      case Place::ErrorScreen:
        choose("1E39");
        ASSERT_TRUE(program->waitUntil(errorScreenWaiting)) << describe(*program);
        break;
      case Place::SlowWrite:
        printer.fillBuffer();
        choose("2");
        // The entry's line end is shown before the printer is tried.
        ASSERT_TRUE(program->waitUntil([](const VtermScreen& s) {
          return trimmed(s.rowText(23)) == "ENTER CHOICE :  2" && trimmed(s.rowText(24)).empty();
        })) << describe(*program);
        // The write is under way: the device's time-out is 3 s, and nothing has failed yet.
        ASSERT_TRUE(waitUntilPrinterBusy()) << describe(*program);
        ASSERT_FALSE(errorScreenWaiting(program->screen()));
        break;
    }
  }

  // A printer that stopped taking bytes takes them again: the command arrives whole, once.
  void drainIfSlow(Place place) {
    if (place == Place::SlowWrite) {
      EXPECT_EQ(printer.readAtLeast(kSlow.size()), kSlow);
    }
  }

  // checkPrinterLine: the printer's line is as found.
  void expectEnd(int expectedSignal, bool checkPrinterLine = true) {
    std::optional<int> status = program->waitExit();
    ASSERT_TRUE(status) << describe(*program);
    if (expectedSignal) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == expectedSignal) << *status;
    } else {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    expectTerminalGivenBack(*program);
    if (checkPrinterLine) {
      EXPECT_TRUE(sameModes(lineNow(printer.path()), printerFound))
          << "the printer's line is not as found";
      EXPECT_FALSE(lineExclusive(printer.path())) << "the printer's line refuses other programs";
    }
    EXPECT_EQ(printer.read(100), "");
  }

  void finish() {
    choose("38");
    expectEnd(0);
  }

  // The break's end: "*Break*" after the entry, then the wait for a key after the pause.
  void expectBreakEnd() {
    ASSERT_TRUE(program->waitUntil([](const VtermScreen& s) {
      return trimmed(s.rowText(23)).ends_with("*Break*") &&
             trimmed(s.rowText(24)) == "Hit any key to return to system";
    })) << describe(*program);
    ASSERT_TRUE(typeUntilExit(*program, "k")) << describe(*program);
    expectEnd(0);
  }

  void hangUpAt(Place place);

  PtyPrinter printer;
  termios printerFound{};
  std::unique_ptr<ScratchDir> scratch;
  std::string log;
  std::unique_ptr<PtyProgram> program;
};

class AtEachPlace : public SignalTest, public ::testing::WithParamInterface<Place> {
 protected:
  // A repaint in full: the output since mark alone draws the whole screen, which is the one
  // shown before. A stopped write shows it when it has finished, with the menu.
  void expectFullRepaint(std::size_t mark, const std::string& before) {
    ASSERT_TRUE(program->waitUntil([&](const VtermScreen&) {
      return paintedSince(*program, mark) == program->screenText() &&
             (GetParam() == Place::SlowWrite ? menuWaiting(program->screen())
                                             : program->screenText() == before);
    })) << describe(*program)
        << "painted since the signal:\n"
        << paintedSince(*program, mark);
  }
};

std::string placeName(const ::testing::TestParamInfo<Place>& info) { return nameOf(info.param); }

// The printer's line, made raw when the printer was opened, comes back as found too, although
// the printer is never closed.
TEST_P(AtEachPlace, FatalSignalsRestoreAndEndWithTheSignal) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    reach(GetParam());
    program->signal(sig);
    expectEnd(sig);
  }
}

TEST_P(AtEachPlace, StopRestoresAndContinueGoesRawAndRepaintsTheSameScreen) {
  reach(GetParam());
  const std::string before = program->screenText();
  program->signal(SIGTSTP);
  ASSERT_TRUE(program->waitStopped()) << describe(*program);
  std::optional<termios> stopped = program->termiosNow();
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(sameModes(*stopped, program->termiosBefore())) << "modes as found while stopped";
  EXPECT_TRUE(program->screen().cursorVisible());

  const std::size_t mark = program->outputSize();
  program->signal(SIGCONT);
  drainIfSlow(GetParam());
  expectFullRepaint(mark, before);
  std::optional<termios> running = program->termiosNow();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->c_lflag & (ECHO | ICANON)) << "raw again";
  if (GetParam() == Place::ErrorScreen) program->type(" ");
  finish();
}

TEST_P(AtEachPlace, ResizeRepaintsTheSameScreenInFull) {
  reach(GetParam());
  const std::string before = program->screenText();
  const std::size_t mark = program->outputSize();
  program->signal(SIGWINCH);
  drainIfSlow(GetParam());
  expectFullRepaint(mark, before);
  if (GetParam() == Place::ErrorScreen) program->type(" ");
  finish();
}

// An interrupt is the break key: at the prompt it ends the program, typed ahead during a pause
// or a write it ends it at the next prompt, and the error screen's wait ignores it.
TEST_P(AtEachPlace, InterruptIsABreakExceptAtTheErrorScreen) {
  reach(GetParam());
  const std::optional<long> asleep = waitUntilAsleep(*program);
  ASSERT_TRUE(asleep);
  program->signal(SIGINT);
  if (GetParam() == Place::ErrorScreen) {
    // A key typed with the interrupt not yet taken would count as typed before it; so the key
    // waits until the program has taken the interrupt and waits again.
    ASSERT_TRUE(waitUntilAsleepAgain(*program, *asleep));
    EXPECT_TRUE(errorScreenWaiting(program->screen())) << describe(*program);
    // Had the interrupt ended the wait, the 5 would stand at the prompt of the menu after it.
    program->type("5");
    ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
    finish();
    return;
  }
  drainIfSlow(GetParam());
  expectBreakEnd();
}

INSTANTIATE_TEST_SUITE_P(Places, AtEachPlace,
                         ::testing::Values(Place::Prompt, Place::Notice, Place::ErrorScreen,
                                           Place::SlowWrite),
                         placeName);

// The terminal hung up: the program ends and sends nothing more to the printer, whose line it
// gives back. How soon it ends and how little processor time it takes are measured by the
// program benchmark.
TEST_F(SignalTest, HangUpEndsTheProgramAndGivesThePrinterLineBack) {
  for (Place place : {Place::Prompt, Place::Notice, Place::ErrorScreen}) {
    SCOPED_TRACE(nameOf(place));
    hangUpAt(place);
  }
}

void SignalTest::hangUpAt(Place place) {
  reach(place);
  program->hangUp();
  std::optional<int> status = program->waitExit(20000);
  ASSERT_TRUE(status) << "still running after the hang-up";
  EXPECT_TRUE(WIFSIGNALED(*status) || WIFEXITED(*status)) << *status;
  EXPECT_TRUE(sameModes(lineNow(printer.path()), printerFound))
      << "the printer's line is not as found";
  EXPECT_EQ(printer.read(200), "");
}

}  // namespace
}  // namespace quill
