#include "terminal/terminal_signals_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/emergency_restore.h"

namespace quill::terminal_signals {

std::atomic<int> gFd{-1};
termios gFound{};
termios gRaw{};
std::atomic<int> gRepaint{0};
std::atomic<int> gBreaks{0};
int gWake = -1;
std::atomic<int> gCursorRow{0};
std::atomic<int> gCursorColumn{0};
std::atomic<int> gCursorStyle{0};

namespace {

constexpr int kCaught[] = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGINT};
constexpr int kCaughtCount = sizeof kCaught / sizeof kCaught[0];
struct sigaction gPrevious[kCaughtCount];

static_assert(std::atomic<int>::is_always_lock_free, "handlers need lock-free atomics");

char* appendText(char* p, const char* text) {
  while (*text) *p++ = *text++;
  return p;
}

char* appendNumber(char* p, int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && count < 12);
  while (count > 0) *p++ = digits[--count];
  return p;
}

}  // namespace

// `CSI r` homes the cursor, so the cursor is placed after it.
char* composeRestore(char* p) {
  int row = gCursorRow.load();
  int column = gCursorColumn.load();
  if (row > 0) p = appendText(p, "\x1b[r");
  p = appendText(p, "\x1b[0m\x1b[?7h");
  if (row > 0) {
    p = appendText(p, "\x1b[");
    p = appendNumber(p, row);
    *p++ = ';';
    p = appendNumber(p, column);
    *p++ = 'H';
  }
  p = appendText(p, "\x1b[?25h\x1b[");
  p = appendNumber(p, gCursorStyle.load());
  return appendText(p, " q");
}

// Async-signal-safe. TCSANOW, not TCSADRAIN: a handler must not wait on a terminal that may
// have stopped reading.
void restoreTerminalNow() noexcept {
  int fd = gFd.load();
  if (fd < 0) return;
  int savedErrno = errno;
  char out[kRestoreMax];
  char* end = composeRestore(out);
  const char* p = out;
  while (p < end) {
    ssize_t n = ::write(fd, p, static_cast<size_t>(end - p));
    if (n > 0) {
      p += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::tcsetattr(fd, TCSANOW, &gFound);
  errno = savedErrno;
}

void wake() {
  int savedErrno = errno;
  if (gWake >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(gWake, &one, sizeof one);
  }
  errno = savedErrno;
}

void drainWake() {
  std::uint64_t count;
  [[maybe_unused]] ssize_t n = ::read(gWake, &count, sizeof count);
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Dies of sig with its default action, so the exit status names the signal.
[[noreturn]] void dieOf(int sig) {
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  unblock(sig);
  ::_exit(128 + sig);
}

void onFatal(int sig) {
  if (emergency::deferStop(sig)) return;
  emergency::runAll();
  dieOf(sig);
}

struct sigaction actionFor(int sig);
void onContinue(int);

void onStop(int) {
  restoreTerminalNow();
  int savedErrno = errno;
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  unblock(SIGTSTP);  // stops here until SIGCONT
  struct sigaction again = actionFor(SIGTSTP);
  sigaction(SIGTSTP, &again, nullptr);
  errno = savedErrno;
  // An orphaned process group is not stopped at all and gets no SIGCONT: go on from here.
  onContinue(SIGCONT);
}

void onContinue(int) {
  int fd = gFd.load();
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &gRaw);
  gRepaint.store(1);
  wake();
}

void onResize(int) {
  gRepaint.store(1);
  wake();
}

void onInterrupt(int) {
  gBreaks.fetch_add(1);
  wake();
}

void (*handlerFor(int sig))(int) {
  switch (sig) {
    case SIGTSTP:
      return onStop;
    case SIGCONT:
      return onContinue;
    case SIGWINCH:
      return onResize;
    case SIGINT:
      return onInterrupt;
    default:
      return onFatal;
  }
}

struct sigaction actionFor(int sig) {
  struct sigaction action {};
  action.sa_handler = handlerFor(sig);
  // One handler at a time: a fatal signal never cuts into a stop's restore.
  sigemptyset(&action.sa_mask);
  for (int caught : kCaught) sigaddset(&action.sa_mask, caught);
  action.sa_flags = SA_RESTART;
  return action;
}

void installHandlers() {
  for (int i = 0; i < kCaughtCount; ++i) {
    struct sigaction action = actionFor(kCaught[i]);
    sigaction(kCaught[i], &action, &gPrevious[i]);
  }
}

void putBackHandlers() {
  for (int i = 0; i < kCaughtCount; ++i) sigaction(kCaught[i], &gPrevious[i], nullptr);
}

sigset_t caughtSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCaught) sigaddset(&set, sig);
  return set;
}

// The terminal went away (the emulator closed, the line dropped): end as a hang-up would.
[[noreturn]] void hangUp() {
  emergency::runAll();
  dieOf(SIGHUP);
}

struct ProcessIds {
  pid_t parent, group, session;
};

// The parent, process group and session of a process, from /proc/PID/stat.
std::optional<ProcessIds> idsOf(const char* pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[512];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  // The command name may hold anything, a ')' included: the fields start after the last one.
  const char* fields = std::strrchr(text, ')');
  long parent = 0, group = 0, session = 0;
  char state = 0;
  if (!fields ||
      std::sscanf(fields + 1, " %c %ld %ld %ld", &state, &parent, &group, &session) != 4) {
    return std::nullopt;
  }
  return ProcessIds{static_cast<pid_t>(parent), static_cast<pid_t>(group),
                    static_cast<pid_t>(session)};
}

// Whether a member of the process group has its parent in another group of the same session: a
// shell with job control, which can continue the job. A group without one is orphaned, and the
// kernel discards a stop sent to it (POSIX), as under setsid or a shell without job control.
bool stopCanHappen() {
  const pid_t group = ::getpgrp();
  const pid_t session = ::getsid(0);
  auto controls = [&](pid_t parent) {
    return parent > 0 && ::getpgid(parent) != group && ::getsid(parent) == session;
  };
  // The usual case, the program alone in the job its shell started, needs no look at /proc.
  if (controls(::getppid())) return true;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::optional<ProcessIds> member = idsOf(entry->d_name);
    if (member && member->group == group && controls(member->parent)) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace quill::terminal_signals
