// The whole program, run in an 80 x 25 pty and driven like a user: the bytes each step writes to
// the terminal, start-up and key echo against minimal C programs in the same run, processor time
// while it waits, and peak memory. Prints one table in Markdown.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/cups_server.h"
#include "support/pty_harness.h"
#include "support/pty_printer.h"
#include "support/raw_printer.h"
#include "support/vterm_screen.h"

namespace quill {
namespace {

using testing::PtyPrinter;
using testing::VtermScreen;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr std::string_view kPrompt = "ENTER CHOICE :";
constexpr char kBackspace = 0x7f;

// Unpinned, a program may start on the bench's own processor or on an idle one: two paths through
// the scheduler hundreds of microseconds apart, which a median of 50 runs mixes at random. So the
// bench stays on one processor and every program it starts runs on another (on the same one
// when only one is allowed); every run then takes the same path.
struct Processors {
  int bench = -1;
  int programs = -1;
};
Processors gProcessors;

void pinProcessors() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  // The highest two allowed: the first processors tend to take the most interrupts.
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && gProcessors.programs < 0; --cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (gProcessors.bench < 0) {
      gProcessors.bench = cpu;
    } else {
      gProcessors.programs = cpu;
    }
  }
  if (gProcessors.bench < 0) return;
  if (gProcessors.programs < 0) gProcessors.programs = gProcessors.bench;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(gProcessors.bench, &one);
  if (::sched_setaffinity(0, sizeof one, &one) != 0) gProcessors = {};
}

void pinProgram() {
  if (gProcessors.programs < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(gProcessors.programs, &one);
  ::sched_setaffinity(0, sizeof one, &one);
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One program on its own pty as the session leader, so that its rusage comes straight to us.
class Session {
 public:
  explicit Session(const std::string& binary,
                   std::vector<std::pair<std::string, std::string>> environment = {})
      : screen_(kRows, kColumns) {
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) fail("openpty");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
      // The bench is single-threaded, so setenv after fork is safe here.
      for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
      pinProgram();
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
      ::close_range(3, ~0U, 0);
      char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
      ::execv(binary.c_str(), argv);
      ::_exit(127);
    }
    ::close(slave);
  }
  ~Session() {
    if (pid_ > 0 && !usage_) {
      ::kill(pid_, SIGKILL);
      finish(2000);
    }
    ::close(master_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Clock::time_point started() const { return started_; }
  pid_t pid() const { return pid_; }
  const VtermScreen& screen() const { return screen_; }
  const std::string& output() const { return output_; }
  std::size_t mark() const { return output_.size(); }
  // Whether output goes through the terminal emulator too; timings read the bytes alone.
  void emulate(bool on) { emulate_ = on; }

  void type(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
      if (n < 0 && errno != EINTR && errno != EAGAIN) fail("write");
    }
  }

  // Waits up to waitMs for output and takes all that is there; false when none came.
  bool pump(int waitMs) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    bool got = false;
    char buffer[8192];
    for (;;) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;  // EAGAIN: all taken; EIO: the program has gone
      output_.append(buffer, static_cast<size_t>(n));
      if (emulate_) screen_.feed(std::string_view(buffer, static_cast<size_t>(n)));
      got = true;
    }
    return got;
  }

  bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (Clock::now() >= end) return false;
      pump(5);
    }
    return true;
  }

  // Until quietMs pass without output.
  void waitQuiet(int quietMs) {
    while (pump(quietMs)) {
    }
  }

  // Processor time the program has used so far, from the scheduler's own count.
  long long cpuNanoseconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/schedstat");
    long long ns = -1;
    in >> ns;
    return ns;
  }

  // Closes the terminal's master side, as when a terminal window is closed.
  void hangUp() {
    ::close(master_);
    master_ = -1;
  }

  // Waits for the end and gives the program's resource usage; kills it at the time-out.
  rusage finish(int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      rusage usage{};
      pid_t got = ::wait4(pid_, &status, WNOHANG, &usage);
      if (got == pid_) {
        usage_ = usage;
        return usage;
      }
      if (Clock::now() >= end) ::kill(pid_, SIGKILL);
      pump(5);
    }
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    throw std::runtime_error(std::string("program bench: ") + what);
  }

  int master_ = -1;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::string output_;
  VtermScreen screen_;
  std::optional<rusage> usage_;
  bool emulate_ = true;
};

// --- What the screen shows, and the least text that changing it needs ---

using Snapshot = std::vector<VtermScreen::Cell>;

bool sameCell(const VtermScreen::Cell& a, const VtermScreen::Cell& b) {
  return a.glyph == b.glyph && a.foreground == b.foreground && a.background == b.background &&
         a.blink == b.blink;
}

Snapshot snapshot(const VtermScreen& screen) {
  Snapshot s;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) s.push_back(screen.cell(row, column));
  }
  return s;
}

Snapshot blankScreen() { return Snapshot(kRows * kColumns); }

// Rows 1 to 24 moved up (shift > 0) or down by shift rows; the rows scrolled in are blank.
Snapshot shifted(const Snapshot& s, int shift) {
  Snapshot out = s;
  for (int row = 1; row <= 24; ++row) {
    int from = row + shift;
    for (int column = 1; column <= kColumns; ++column) {
      out[(row - 1) * kColumns + column - 1] =
          from >= 1 && from <= 24 ? s[(from - 1) * kColumns + column - 1] : VtermScreen::Cell{};
    }
  }
  return out;
}

int utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The text the change brings: on each row, the UTF-8 of the cells from the first to the last new
// glyph; and one byte for an erase when text goes away. Colours of blanks cost nothing.
std::size_t textBytes(const Snapshot& from, const Snapshot& to) {
  std::size_t bytes = 0;
  bool erases = false;
  for (int row = 0; row < kRows; ++row) {
    int first = -1, last = -1;
    for (int column = 0; column < kColumns; ++column) {
      const auto& a = from[row * kColumns + column];
      const auto& b = to[row * kColumns + column];
      if (b.glyph != U' ' && !sameCell(a, b)) {
        if (first < 0) first = column;
        last = column;
      }
      if (a.glyph != U' ' && b.glyph == U' ') erases = true;
    }
    for (int column = first; first >= 0 && column <= last; ++column) {
      bytes += utf8Length(to[row * kColumns + column].glyph);
    }
  }
  return bytes + (erases ? 1 : 0);
}

// The floor of one step: its text, after a one-byte scroll where that leaves less.
std::size_t floorBytes(const Snapshot& from, const Snapshot& to) {
  std::size_t best = textBytes(from, to);
  for (int shift = -23; shift <= 23; ++shift) {
    if (shift != 0) best = std::min(best, 1 + textBytes(shifted(from, shift), to));
  }
  return best;
}

// --- Driving the program ---

bool promptWaits(const VtermScreen& screen) {
  return screen.rowText(24).starts_with(kPrompt) && screen.cursorVisible() &&
         screen.cursorRow() == 24 && screen.cursorColumn() == 17 &&
         screen.cell(24, 17).glyph == U' ';
}

// Waits until the menu's prompt waits for a line and the program has gone quiet.
void waitForPrompt(Session& session, const char* where) {
  if (!session.waitUntil([&] { return promptWaits(session.screen()); })) {
    throw std::runtime_error(std::string("no prompt ") + where);
  }
  session.waitQuiet(50);
}

// Types one key and waits until its echo stands at the cursor's old place; gives the bytes.
std::size_t typeDigit(Session& session, char digit) {
  int row = session.screen().cursorRow();
  int column = session.screen().cursorColumn();
  std::size_t mark = session.mark();
  session.type(std::string_view(&digit, 1));
  if (!session.waitUntil([&] {
        return session.screen().cell(row, column).glyph == static_cast<char32_t>(digit) &&
               session.screen().cursorColumn() == column + 1;
      })) {
    throw std::runtime_error("no echo");
  }
  session.waitQuiet(20);
  return session.mark() - mark;
}

struct ByteFigure {
  const char* what;
  const char* how;
  std::size_t bytes;
  std::size_t floor;
  std::size_t target;
  const char* reference;
};

struct Figures {
  std::vector<ByteFigure> bytes;
  long long idlePromptNs = 0;
  long long idleErrorNs = 0;
  long peakKiB = 0;
};

constexpr int kIdleMs = 3000;

long long idleCpu(Session& session) {
  long long before = session.cpuNanoseconds();
  if (before < 0) throw std::runtime_error("no /proc/PID/schedstat to read processor time from");
  auto end = Clock::now() + std::chrono::milliseconds(kIdleMs);
  while (Clock::now() < end) session.pump(50);
  return session.cpuNanoseconds() - before;
}

void endProgram(Session& session, Figures& f) {
  session.type("38\r");
  rusage usage = session.finish(5000);
  f.peakKiB = std::max(f.peakKiB, usage.ru_maxrss);
}

// A printer that takes everything: the menu, a command, the notice, the menu again.
void runWithPrinter(Figures& f) {
  PtyPrinter printer;
  Session s(QUILLMNU_TEST_BINARY, {{"QUILLMNU_LPT1", printer.path()}});
  waitForPrompt(s, "at start");
  Snapshot menu = snapshot(s.screen());
  f.bytes.push_back({"bytes of the first menu frame", "from exec until the prompt waits", s.mark(),
                     floorBytes(blankScreen(), menu), 2100, "3,026"});

  Snapshot beforeDigit = snapshot(s.screen());
  std::size_t digit = typeDigit(s, '1');
  Snapshot typed = snapshot(s.screen());
  f.bytes.push_back({"bytes per typed digit at the prompt", "one key, until its echo is complete",
                     digit, floorBytes(beforeDigit, typed), 2, "44"});

  std::size_t mark = s.mark();
  s.type("\r");
  if (printer.readAtLeast(4).size() < 4) throw std::runtime_error("nothing reached the printer");
  waitForPrompt(s, "after a command");
  Snapshot scrolled = shifted(typed, 1);
  f.bytes.push_back(
      {"bytes from Enter after `1` until the prompt waits again",
       "the scroll made visible before the printer bytes, then the redraw", s.mark() - mark,
       floorBytes(typed, scrolled) + floorBytes(scrolled, snapshot(s.screen())), 260, "313"});
  menu = snapshot(s.screen());

  typeDigit(s, '0');
  typed = snapshot(s.screen());
  mark = s.mark();
  s.type("\r");
  if (!s.waitUntil(
          [&] { return s.screen().rowText(7).find("You must enter") != std::string::npos; })) {
    throw std::runtime_error("no notice");
  }
  s.waitQuiet(50);
  Snapshot notice = snapshot(s.screen());
  f.bytes.push_back({"bytes of the notice", "`0`, Enter; until the notice is shown",
                     s.mark() - mark, floorBytes(typed, notice), 120, "174"});
  mark = s.mark();
  waitForPrompt(s, "after the notice");
  f.bytes.push_back({"bytes back to the menu from the notice", "until the prompt waits",
                     s.mark() - mark, floorBytes(notice, snapshot(s.screen())), 2100, "2,122"});

  f.idlePromptNs = idleCpu(s);
  endProgram(s, f);
}

// No printer at all: the printer error screen and the way back from it.
void runWithoutPrinter(Figures& f) {
  Session s(QUILLMNU_TEST_BINARY, {{"QUILLMNU_LPT1", "/nonexistent/quillmnu-bench-lp"}});
  waitForPrompt(s, "at start");
  typeDigit(s, '1');
  Snapshot typed = snapshot(s.screen());
  std::size_t mark = s.mark();
  s.type("\r");
  if (!s.waitUntil([&] { return s.screen().rowText(25).starts_with("Press any key"); })) {
    throw std::runtime_error("no printer error screen");
  }
  s.waitQuiet(50);
  Snapshot error = snapshot(s.screen());
  Snapshot scrolled = shifted(typed, 1);
  f.bytes.push_back({"bytes of the printer error screen",
                     "printer missing, `1`, Enter; until the wait", s.mark() - mark,
                     floorBytes(typed, scrolled) + floorBytes(scrolled, error), 320, "519"});
  f.idleErrorNs = idleCpu(s);
  mark = s.mark();
  s.type(" ");
  waitForPrompt(s, "after the printer error screen");
  f.bytes.push_back({"bytes back to the menu from the error screen", "until the prompt waits",
                     s.mark() - mark, floorBytes(error, snapshot(s.screen())), 2100, "2,122"});
  endProgram(s, f);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// From fork and exec until the prompt's bytes have been read back.
double startSeconds(const char* binary) {
  Session s(binary);
  s.emulate(false);
  while (s.output().find(kPrompt) == std::string::npos) {
    if (!s.pump(5000)) throw std::runtime_error(std::string("no prompt from ") + binary);
  }
  double seconds = secondsSince(s.started());
  ::kill(s.pid(), SIGKILL);
  s.finish(2000);
  return seconds;
}

struct StartFigure {
  double program, baseline;
};

StartFigure startUp() {
  constexpr int kRuns = 50;
  std::vector<double> program, baseline;
  // Alternating, so that a slow moment of the machine weighs on both alike.
  for (int i = 0; i < kRuns; ++i) {
    program.push_back(startSeconds(QUILLMNU_TEST_BINARY));
    baseline.push_back(startSeconds(QUILLMNU_BENCH_PROMPT));
  }
  return {median(program), median(baseline)};
}

// One digit written to the pty until its echo is read back; then Backspace, untimed, to keep
// the line short.
double echoSeconds(Session& s, char digit) {
  int row = s.screen().cursorRow();
  int column = s.screen().cursorColumn();
  std::size_t mark = s.mark();
  auto start = Clock::now();
  s.type(std::string_view(&digit, 1));
  while (s.output().find(digit, mark) == std::string::npos) {
    if (!s.pump(5000)) throw std::runtime_error("no echo");
  }
  double seconds = secondsSince(start);
  s.type(std::string_view(&kBackspace, 1));
  if (!s.waitUntil([&] {
        return s.screen().cursorRow() == row && s.screen().cursorColumn() == column &&
               s.screen().cell(row, column).glyph == U' ';
      })) {
    throw std::runtime_error("no echo of Backspace");
  }
  return seconds;
}

struct EchoFigure {
  double program, baseline;
  std::size_t maxDigitBytes;
};

EchoFigure keyEcho() {
  constexpr int kKeys = 1000;
  constexpr int kBlock = 50;
  PtyPrinter printer;
  Session program(QUILLMNU_TEST_BINARY, {{"QUILLMNU_LPT1", printer.path()}});
  Session baseline(QUILLMNU_BENCH_ECHO);
  waitForPrompt(program, "for the key echo");
  baseline.waitUntil([&] { return baseline.output().find(kPrompt) != std::string::npos; });
  baseline.waitQuiet(20);
  std::vector<double> p, b;
  std::size_t maxBytes = 0;
  for (int i = 0; i < kKeys; i += kBlock) {
    for (int k = 0; k < kBlock; ++k) {
      char digit = static_cast<char>('1' + (i + k) % 9);
      std::size_t mark = program.mark();
      p.push_back(echoSeconds(program, digit));
      maxBytes = std::max(maxBytes, program.output().find(digit, mark) + 1 - mark);
    }
    for (int k = 0; k < kBlock; ++k)
      b.push_back(echoSeconds(baseline, static_cast<char>('1' + k % 9)));
  }
  program.type("38\r");
  program.finish(5000);
  baseline.type("q");
  baseline.finish(5000);
  return {median(p), median(b), maxBytes};
}

struct CupsFigure {
  double program, lp;
};

struct HangUpFigure {
  double seconds;  // the longest of the places
  double cpuMs;    // the most processor time from the hang-up to the end
};

// The terminal closed while the program waits at the prompt and at the printer error screen:
// how long until it has ended, and the processor time it takes meanwhile (none spinning).
HangUpFigure hangUpEnd() {
  HangUpFigure figure{0, 0};
  for (const char* printer : {"/dev/null", "/nonexistent/quillmnu-bench-lp"}) {
    Session s(QUILLMNU_TEST_BINARY, {{"QUILLMNU_LPT1", printer}});
    waitForPrompt(s, "before the hang-up");
    if (printer[1] == 'n') {
      s.type("1\r");
      if (!s.waitUntil([&] { return s.screen().rowText(25).starts_with("Press any key"); })) {
        throw std::runtime_error("no printer error screen before the hang-up");
      }
      s.waitQuiet(50);
    }
    const long long before = s.cpuNanoseconds();
    const Clock::time_point hungUp = Clock::now();
    s.hangUp();
    const rusage usage = s.finish(5000);
    const double seconds = secondsSince(hungUp);
    const long long total = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000'000LL +
                            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1'000LL;
    figure.seconds = std::max(figure.seconds, seconds);
    figure.cpuMs = std::max(figure.cpuMs, static_cast<double>(std::max(total - before, 0LL)) / 1e6);
  }
  return figure;
}

// Entry 1 typed and Enter pressed: the seconds from Enter until the prompt waits again.
double timeEntryOne(Session& s, const char* through) {
  typeDigit(s, '1');
  const Clock::time_point start = Clock::now();
  s.type("\r");
  if (!s.waitUntil([&] { return promptWaits(s.screen()); })) {
    throw std::runtime_error(std::string("no prompt after a command through ") + through);
  }
  return secondsSince(start);
}

// One command through a CUPS queue, from Enter until the menu's prompt waits again (the job made,
// sent, printed and seen completed), against the same bytes sent with the CUPS tools: `lp -o raw`
// and then asking until that job has completed. Alternating, on one scheduler and one queue.
CupsFigure cupsCommand() {
  constexpr int kRuns = 20;
  testing::CupsServer server;
  if (!server.ok()) throw std::runtime_error("no CUPS scheduler for the bench: " + server.why());
  testing::RawPrinter printer;
  if (!server.addRawQueue("bench", printer.deviceUri())) {
    throw std::runtime_error("no CUPS queue for the bench: " + server.lastOutput());
  }
  std::vector<std::pair<std::string, std::string>> environment = server.environment();
  environment.push_back({"QUILLMNU_LPT1", "cups:bench"});
  Session s(QUILLMNU_TEST_BINARY, environment);
  waitForPrompt(s, "for the CUPS command");
  std::vector<double> program, lp;
  std::size_t jobs = 0;
  for (int i = 0; i < kRuns; ++i) {
    program.push_back(timeEntryOne(s, "CUPS"));
    s.waitQuiet(50);
    if (!printer.waitForJobs(++jobs)) throw std::runtime_error("the CUPS job did not arrive");

    const Clock::time_point lpStart = Clock::now();
    const int id = server.lp("bench", "\x1B\x40\r\n");
    if (id == 0) throw std::runtime_error("lp failed: " + server.lastOutput());
    // Asked every millisecond, more often than the program asks, so that the comparison does not
    // favour the program by a coarser wait.
    while (server.jobState(id) != testing::JobState::kCompleted) {
      if (secondsSince(lpStart) > 5) throw std::runtime_error("the lp job did not complete");
      ::poll(nullptr, 0, 1);
    }
    lp.push_back(secondsSince(lpStart));
    if (!printer.waitForJobs(++jobs)) throw std::runtime_error("the lp job did not arrive");
  }
  s.type("38\r");
  s.finish(5000);
  return {median(program), median(lp)};
}

// One command through a network printer that closes as soon as it has read the command, from
// Enter until the menu's prompt waits again (connected, sent, the printer's close seen).
double socketCommand() {
  constexpr int kRuns = 20;
  testing::RawPrinter printer;
  if (!printer.ok()) throw std::runtime_error("no loopback printer for the bench");
  Session s(QUILLMNU_TEST_BINARY, {{"QUILLMNU_LPT1", printer.setting()}});
  waitForPrompt(s, "for the socket command");
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    times.push_back(timeEntryOne(s, "socket://"));
    s.waitQuiet(20);
    if (!printer.waitForJobs(static_cast<std::size_t>(i) + 1)) {
      throw std::runtime_error("the socket command did not arrive");
    }
  }
  s.type("38\r");
  s.finish(5000);
  return median(times);
}

std::string withCommas(std::size_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return digits;
}

const char* verdict(bool met) { return met ? "met" : "**NOT MET**"; }

}  // namespace
}  // namespace quill

int main() {
  using namespace quill;
  try {
    pinProcessors();
    Figures f;
    runWithPrinter(f);
    runWithoutPrinter(f);
    StartFigure start = startUp();
    EchoFigure echo = keyEcho();
    CupsFigure cups = cupsCommand();
    HangUpFigure hangUp = hangUpEnd();
    const double socketSeconds = socketCommand();

    bool all = true;
    std::printf(
        "| figure | how | measured | target | floor | ratio to floor | reference (ncurses) | |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---|\n");
    for (const ByteFigure& b : f.bytes) {
      bool met = b.bytes <= b.target;
      all = all && met;
      std::printf("| %s | %s | %s | <= %s | %s | %.2f | %s | %s |\n", b.what, b.how,
                  withCommas(b.bytes).c_str(), withCommas(b.target).c_str(),
                  withCommas(b.floor).c_str(),
                  b.floor ? static_cast<double>(b.bytes) / static_cast<double>(b.floor) : 0.0,
                  b.reference, verdict(met));
    }
    double startRatio = start.program / start.baseline;
    double echoRatio = echo.program / echo.baseline;
    bool startMet = startRatio <= 1.25, echoMet = echoRatio <= 1.5;
    bool digitsMet = echo.maxDigitBytes <= 2;
    double idlePromptMs = static_cast<double>(f.idlePromptNs) / 1e6;
    double idleErrorMs = static_cast<double>(f.idleErrorNs) / 1e6;
    bool idleMet = idlePromptMs <= 5 && idleErrorMs <= 5;
    double peakMiB = static_cast<double>(f.peakKiB) / 1024;
    bool memoryMet = peakMiB <= 4;
    double cupsRatio = cups.program / cups.lp;
    bool cupsMet = cupsRatio <= 1.0;
    bool hangUpMet = hangUp.seconds < 1.0 && hangUp.cpuMs <= 100;
    // Loopback and a printer that closes at once: what is left is the program's own work, the
    // connection and the wait for the close, which must stay small beside a keystroke.
    const bool socketMet = socketSeconds * 1e3 <= 10;
    all = all && startMet && echoMet && digitsMet && idleMet && memoryMet && cupsMet && hangUpMet &&
          socketMet;
    std::printf(
        "| most bytes of any of 1,000 digit echoes | the key echo run below | %zu | <= 2 | 1 "
        "| %.2f | 44 | %s |\n",
        echo.maxDigitBytes, static_cast<double>(echo.maxDigitBytes), verdict(digitsMet));
    std::printf(
        "| start-up time | median over 50 runs of (exec -> prompt bytes read): %.0f us, "
        "minimal C program %.0f us | %.2f | <= 1.25 | | | | %s |\n",
        start.program * 1e6, start.baseline * 1e6, startRatio, verdict(startMet));
    std::printf(
        "| key echo latency | median over 1,000 keys of (write -> echo read back): %.1f us, "
        "minimal raw-mode echo %.1f us | %.2f | <= 1.5 | | | | %s |\n",
        echo.program * 1e6, echo.baseline * 1e6, echoRatio, verdict(echoMet));
    std::printf(
        "| processor time while waiting | user + system over 3 s idle at the prompt / at "
        "the printer error screen | %.2f ms / %.2f ms | <= 5 ms each | | | | %s |\n",
        idlePromptMs, idleErrorMs, verdict(idleMet));
    std::printf(
        "| one command through a CUPS queue | median over 20 of (Enter -> job completed -> "
        "prompt again): %.1f ms, `lp -o raw` of the same bytes until its job completed %.1f ms "
        "| %.2f | <= 1.00 | | | | %s |\n",
        cups.program * 1e3, cups.lp * 1e3, cupsRatio, verdict(cupsMet));
    std::printf(
        "| end after the terminal hangs up | at the prompt and at the printer error screen: "
        "hang-up -> the program has ended, and its processor time meanwhile | %.0f ms / %.1f ms "
        "| < 1,000 ms / <= 100 ms | | | | %s |\n",
        hangUp.seconds * 1e3, hangUp.cpuMs, verdict(hangUpMet));
    std::printf(
        "| one command through socket:// | median over 20 of (Enter -> printer closed after the "
        "command -> prompt again), a loopback printer that closes at once | %.2f ms | <= 10 ms "
        "| | | | %s |\n",
        socketSeconds * 1e3, verdict(socketMet));
    std::printf(
        "| peak resident memory | getrusage of the finished program | %.2f MiB | <= 4 MiB "
        "| | | | %s |\n",
        peakMiB, verdict(memoryMet));
    if (gProcessors.bench >= 0) {
      std::printf("\nThe bench ran on processor %d, the programs it timed on processor %d.\n",
                  gProcessors.bench, gProcessors.programs);
    }
    std::printf("\n%s\n", all ? "Every target is met." : "Some targets are NOT met.");
    return all ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "program_bench: %s\n", e.what());
    return 2;
  }
}
