#include "terminal/terminal_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/emergency_restore.h"
#include "terminal/terminal_signals_linux.h"
#include "terminal/terminfo_linux.h"

namespace quill {

using namespace terminal_signals;

namespace {

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// DECRQSS for DECSCUSR: asks the terminal for its cursor style. It goes out ahead of the first
// frame, whose full paint erases it again on a terminal that would show it as text.
constexpr std::string_view kCursorStyleQuery = "\x1bP$q q\x1b\\";
// How long after the query the program, ending, still waits for a reply that has not come, so
// that a reply on its way does not arrive after the end and land in the shell as typed text.
constexpr int kReplyWaitMs = 100;

termios rawFrom(const termios& found, bool blockingInput) {
  termios raw = found;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // With O_NONBLOCK an empty queue reads as EAGAIN, so a read of 0 can only mean a hang-up. A
  // descriptor that blocks reads nothing at once with VMIN 0; its hang-ups show in poll().
  raw.c_cc[VMIN] = blockingInput ? 0 : 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Cells are two plain bytes: a frame's compare as memory, at the speed of the C library's.
bool sameCells(const Frame& a, const Frame& b) {
  static_assert(sizeof(ScreenGrid) == 2 * kScreenRows * kScreenColumns);
  return std::memcmp(a.cells.data(), b.cells.data(), sizeof(ScreenGrid)) == 0;
}

// The terminal the program runs in: where keys are read, and where the screen is written and
// the modes are set.
struct Devices {
  int in = -1;
  int out = -1;
  // Standard input shares its open file with the shell, whose flags are not the program's to
  // change: it keeps blocking, and the terminal's modes make reads return at once instead.
  bool blockingInput = false;
  const char* name = "/dev/tty";
};

// The controlling terminal; for a process that has none (setsid, su -c), standard input when it
// is a terminal, written through standard output when that is the same terminal.
bool openDevices(Devices& devices, std::string& error) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    devices = Devices{fd, fd, false, "/dev/tty"};
    return true;
  }
  const std::string noTty = std::string("/dev/tty: ") + std::strerror(errno);
  struct stat in {};
  if (!::isatty(STDIN_FILENO) || ::fstat(STDIN_FILENO, &in) != 0) {
    error = noTty;
    return false;
  }
  struct stat out {};
  const bool sameOutput =
      ::isatty(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &out) == 0 && out.st_rdev == in.st_rdev;
  const bool inputWritable = (::fcntl(STDIN_FILENO, F_GETFL) & O_ACCMODE) != O_RDONLY;
  if (!sameOutput && !inputWritable) {
    error = noTty + ", and standard input is open for reading only";
    return false;
  }
  devices.in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  devices.out = ::fcntl(sameOutput ? STDOUT_FILENO : STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (devices.in < 0 || devices.out < 0) {
    error = std::string("standard input: ") + std::strerror(errno);
    if (devices.in >= 0) ::close(devices.in);
    if (devices.out >= 0) ::close(devices.out);
    return false;
  }
  devices.blockingInput = true;
  devices.name = "standard input";
  return true;
}

void closeAll(const Devices& devices) {
  ::close(devices.out);
  if (devices.in != devices.out) ::close(devices.in);
}

}  // namespace

LinuxTerminal::LinuxTerminal(int escDelayMs) : decoder_(escDelayMs) {}

bool LinuxTerminal::open(std::string& error) {
  if (gFd.load() >= 0) {
    error = "the terminal is already open";
    return false;
  }
  // Before the terminal is touched: one that cannot place its cursor would show a garbled
  // screen and be left in raw mode for nothing.
  if (std::optional<std::string> refusal = terminalRefusal(
          std::getenv("TERM"), TerminfoPlaces::from(std::getenv("TERMINFO"), std::getenv("HOME"),
                                                    std::getenv("TERMINFO_DIRS")))) {
    error = *refusal;
    return false;
  }
  Devices devices;
  if (!openDevices(devices, error)) return false;
  const int fd = devices.out;
  termios found{};
  if (::tcgetattr(fd, &found) != 0) {
    error = std::string(devices.name) + ": " + std::strerror(errno);
    closeAll(devices);
    return false;
  }
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    error = std::string("eventfd: ") + std::strerror(errno);
    closeAll(devices);
    return false;
  }
  gWake = wake;
  gFound = found;
  gRaw = rawFrom(found, devices.blockingInput);
  gRepaint.store(0);
  gBreaks.store(0);
  gCursorRow.store(0);
  gCursorColumn.store(0);
  gCursorStyle.store(0);

  fd_ = fd;
  inFd_ = devices.in;
  blockingInput_ = devices.blockingInput;
  signalKeysFound_ = (found.c_lflag & ISIG) != 0;
  // The suspend key as the user's terminal had it: a control byte, and signal keys on.
  const cc_t suspend = found.c_cc[VSUSP];
  suspendKey_ = signalKeysFound_ && suspend != _POSIX_VDISABLE && suspend < 0x20 && suspend != 0x1b
                    ? suspend
                    : 0;
  restored_ = false;
  // Handlers before raw mode, so no moment leaves the terminal raw without a way back.
  gFd.store(fd);
  emergency::add(restoreTerminalNow);
  installHandlers();
  if (::tcsetattr(fd, TCSADRAIN, &gRaw) != 0) {
    error = std::string(devices.name) + ": " + std::strerror(errno);
    restore();
    closeDevices();
    return false;
  }
  readSize();
  // Autowrap goes off with the first frame, which follows at once: no write of its own.
  return true;
}

LinuxTerminal::~LinuxTerminal() {
  if (fd_ < 0) return;
  restore();
  closeDevices();
}

void LinuxTerminal::closeDevices() {
  ::close(fd_);
  if (inFd_ != fd_) ::close(inFd_);
  fd_ = -1;
  inFd_ = -1;
  ::close(gWake);
  gWake = -1;
}

void LinuxTerminal::restore() {
  if (restored_) return;
  takeRepaintRequest();
  // The terminal may be gone already; what can still be put back is put back below.
  if (last_ && !shown_.known) stage(*last_);
  flush();
  awaitCursorStyle();
  // The handlers stay in place until the modes are back: a signal meanwhile restores too.
  char out[kRestoreMax];
  writeAll(std::string(out, composeRestore(out)));
  ::tcsetattr(fd_, TCSADRAIN, &gFound);
  putBackHandlers();
  emergency::remove(restoreTerminalNow);
  gFd.store(-1);
  restored_ = true;
}

void LinuxTerminal::readSize() {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    size_ = TerminalSize{ws.ws_row, ws.ws_col};
  }
}

void LinuxTerminal::takeRepaintRequest() {
  if (!gRepaint.exchange(0)) return;
  readSize();
  shown_.known = false;
}

void LinuxTerminal::show(const Frame& frame) {
  if (restored_) return;
  takeRepaintRequest();
  // A key poll in a loop shows the same frame over and over: nothing to render or write.
  if (shown_.known && buffer_.empty() && last_ && sameCells(*last_, frame) &&
      last_->cursor == frame.cursor && last_->cursorRow == frame.cursorRow &&
      last_->cursorColumn == frame.cursorColumn) {
    return;
  }
  stage(frame);
  if (!flush()) hangUp();
}

void LinuxTerminal::bell(const Frame& before) {
  if (restored_) return;
  takeRepaintRequest();
  // With no cell changed the bell needs no frame before it: the cursor is settled by the next
  // show(), and is not hidden and shown again around the bell.
  if (!shown_.known || !last_ || !sameCells(*last_, before)) stage(before);
  buffer_ += '\a';
}

void LinuxTerminal::stage(const Frame& frame) {
  if (!queried_) {
    buffer_ += kCursorStyleQuery;
    queried_ = true;
    queryMs_ = nowMs();
  }
  // A full paint follows a start, a resize or a continue; autowrap may have been turned back on.
  if (!shown_.known) buffer_ += "\x1b[?7l";
  renderFrame(shown_, frame, size_, buffer_);
  // Where the frame's cursor is on the terminal, through the window a small one shows.
  gCursorRow.store(std::clamp(frame.cursorRow - shown_.origin.row + 1, 1, size_.rows));
  gCursorColumn.store(std::clamp(frame.cursorColumn - shown_.origin.column + 1, 1, size_.columns));
  if (last_) {
    *last_ = frame;
  } else {
    last_ = std::make_unique<Frame>(frame);
  }
}

bool LinuxTerminal::flush() {
  if (buffer_.empty()) return true;
  bool ok = writeAll(buffer_);
  buffer_.clear();
  return ok;
}

void LinuxTerminal::repaintIfAsked() {
  if (!gRepaint.exchange(0)) return;
  readSize();
  shown_.known = false;
  if (!last_) return;
  stage(*last_);
  if (!flush()) hangUp();
}

bool LinuxTerminal::writeAll(const std::string& out) {
  // The handlers of a stop or a fatal signal write to the terminal themselves; kept out of the
  // middle of a control sequence, their bytes cannot be garbled into it.
  sigset_t caught = caughtSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &caught, &previous);
  size_t done = 0;
  bool ok = true;
  while (done < out.size()) {
    ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The terminal is not taking bytes; wait for it with the signals let through.
      pollfd p{fd_, POLLOUT, 0};
      if (::ppoll(&p, 1, nullptr, &previous) > 0 && (p.revents & (POLLERR | POLLNVAL))) {
        ok = false;
        break;
      }
    } else {
      ok = false;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

void LinuxTerminal::readWaiting() {
  // Small enough that the first read, made before the first frame, needs no fresh stack page;
  // a paste still comes in at a kilobyte a call.
  char bytes[1024];
  for (;;) {
    ssize_t n = ::read(inFd_, bytes, sizeof bytes);
    if (n > 0) {
      decoder_.feed(std::string_view(bytes, static_cast<size_t>(n)), nowMs());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n == 0 && blockingInput_) break;  // VMIN 0: nothing waiting
    hangUp();                             // 0 (VMIN is 1) or EIO: the terminal is gone
  }
  takeCursorStyle();
  // Taken after the read: every byte read so far was typed before the break came in.
  if (int breaks = gBreaks.exchange(0)) {
    std::int64_t now = nowMs();
    while (auto key = decoder_.next(now)) queued_.push(*key);
    for (int i = 0; i < breaks; ++i) queued_.push(KeyPress::breakKey());
  }
}

void LinuxTerminal::takeCursorStyle() {
  if (replied_) return;
  std::optional<int> style = decoder_.cursorStyleReply();
  if (!style) return;
  replied_ = true;
  const int found = std::max(*style, 0);
  shown_.defaultCursorStyle = found;
  gCursorStyle.store(found);
}

void LinuxTerminal::awaitCursorStyle() {
  if (!queried_ || replied_) return;
  for (;;) {
    const std::int64_t left = queryMs_ + kReplyWaitMs - nowMs();
    if (left <= 0) return;
    pollfd p{inFd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) return;
    char bytes[256];
    ssize_t n = ::read(inFd_, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    // Keys typed meanwhile go with the program: it is ending.
    decoder_.feed(std::string_view(bytes, static_cast<size_t>(n)), nowMs());
    takeCursorStyle();
    if (replied_) return;
  }
}

std::optional<KeyPress> LinuxTerminal::nextKey() {
  readWaiting();
  if (!queued_.empty()) return queued_.pop();
  // The clock is read only when a held sequence may have timed out.
  if (decoder_.idle()) return std::nullopt;
  return decoder_.next(nowMs());
}

std::optional<KeyPress> LinuxTerminal::readKey() {
  if (restored_) return std::nullopt;
  for (;;) {
    std::optional<KeyPress> key = nextKey();
    // Raw mode turns the terminal's suspend key into a byte; it stops the program as the
    // terminal itself would have, where a stop can happen at all.
    if (!key || suspendKey_ == 0 || *key != KeyPress::character(suspendKey_) || !stopCanHappen()) {
      return key;
    }
    // The whole job stops, as for the key in a cooked terminal; the handler gives the terminal
    // back, and the continue asks for a repaint. Keys after the suspend key wait for it.
    ::kill(0, SIGTSTP);
  }
}

void LinuxTerminal::waitForInput() {
  if (restored_) return;
  repaintIfAsked();
  if (!queued_.empty() || gBreaks.load() != 0) return;
  std::int64_t now = nowMs();
  // A key already complete in the decoder would never wake poll().
  if (auto key = decoder_.next(now)) {
    queued_.push(*key);
    return;
  }
  int timeout = -1;
  if (auto deadline = decoder_.deadline()) {
    timeout = static_cast<int>(std::clamp<std::int64_t>(*deadline - now, 0, 60'000));
  }
  pollfd fds[2] = {{inFd_, POLLIN, 0}, {gWake, POLLIN, 0}};
  int ready = ::poll(fds, 2, timeout);
  if (ready > 0 && (fds[1].revents & POLLIN)) drainWake();
  if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) hangUp();
  repaintIfAsked();
}

void LinuxTerminal::discardWaiting() {
  if (restored_) return;
  ::tcflush(inFd_, TCIFLUSH);
  decoder_.reset();
  queued_.clear();
  gBreaks.store(0);
}

void LinuxTerminal::pause(int ms) {
  if (restored_) return;
  std::int64_t end = nowMs() + ms;
  for (;;) {
    repaintIfAsked();
    std::int64_t left = end - nowMs();
    if (left <= 0) return;
    // The terminal is watched for nothing but its hang-up: keys typed now stay waiting.
    pollfd fds[2] = {{gWake, POLLIN, 0}, {inFd_, 0, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(left));
    if (ready > 0 && (fds[0].revents & POLLIN)) drainWake();
    if (ready > 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) hangUp();
  }
}

void LinuxTerminal::setSignalKeys(bool on) {
  if (restored_) return;
  // Start-up switches them off again in raw mode; a needless tcsetattr costs the first frame.
  if (((gRaw.c_lflag & ISIG) != 0) == on) return;
  // A stop and continue puts gRaw back, so the setting has to live there.
  sigset_t caught = caughtSet(), previous;
  sigprocmask(SIG_BLOCK, &caught, &previous);
  if (on) {
    gRaw.c_lflag |= ISIG;
  } else {
    gRaw.c_lflag &= ~ISIG;
  }
  ::tcsetattr(fd_, TCSADRAIN, &gRaw);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace quill
