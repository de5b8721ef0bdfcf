/*
 * Puts a program on a pseudo-terminal through two forks: the constructor forks the keeper, the
 * keeper forks the program, and one pipe brings back the program's pid and then its wait statuses
 * as 32-bit integers. The waits all rest on step(), which polls the master and that pipe, adds
 * output to both output_ and screen_, and has takeStatuses() decode what the keeper sent. No
 * thread reads in the background, so the screen and the exit state are only as fresh as the last
 * call that ran step().
 */
#include "support/pty_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "support/argv.h"
#include "support/wait_until.h"

extern char** environ;

namespace quill::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative time-out as "wait for ever". Part of a
// millisecond counts as none: with 0.6 ms left this gives 0 and the callers' loops end.
int msLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// The status flags are added to those already set; 0 leaves them untouched.
void setFlags(int fd, int statusFlags) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (statusFlags) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | statusFlags);
}

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("pty harness: ") + what + ": " + std::strerror(errno));
}

// Four bytes in the machine's own order, which suits a pipe between two processes of one host.
// Only an interrupted write is repeated.
void writeInt(int fd, std::int32_t value) {
  while (::write(fd, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

// The environment for exec, built before fork so the child only has to use it.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      // The "=" is part of the comparison, so that a longer name is not taken for a shorter one:
      // for TERM the first five characters of "TERMINFO=x" are "TERMI", not "TERM=", and the entry
      // stays.
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) result.push_back(entry);
  }
  for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
  return result;
}

// After the fork a failure can only show as an exit status: 126 for a redirection, 125 for a
// session of its own refused, 124 for the identity and 127 for the exec.
void redirect(const std::string& path, int fd, int flags) {
  int file = ::open(path.c_str(), flags, 0644);
  if (file < 0) ::_exit(126);
  ::dup2(file, fd);
  ::close(file);
}

// The forked processes run test code without an exec, so they would hold on to every other
// descriptor of the test (a printer's master could never be unplugged); they close them all.
void closeFrom(int first) { ::close_range(static_cast<unsigned>(first), ~0U, 0); }

// The program's process: its own process group, made the foreground one by the keeper.
[[noreturn]] void runProgram(const PtyOptions& options, int slave, int go, char** argv,
                             char** envp) {
  // Both the program and the keeper set the group, so it exists whichever of them runs first. The
  // read below then holds the program back until the keeper has made that group the foreground
  // one; no byte is ever sent, the keeper's closing of its end is the signal.
  if (options.placement == Placement::ForegroundJob) ::setpgid(0, 0);
  char byte;
  while (::read(go, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(go);
  // Not a group leader (it is in the keeper's group), so it may start a session of its own.
  if (options.placement == Placement::NoControllingTerminal && ::setsid() < 0) ::_exit(125);
  // Blocked and ignored signals are inherited through fork and exec alike. Without the reset, a
  // test that blocks or ignores a signal would change how the program reacts to it.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  // SIGQUIT and friends should not leave core files behind in the build tree.
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);

  if (options.stdinFromDevNull) {
    redirect("/dev/null", 0, O_RDONLY);
  } else {
    ::dup2(slave, 0);
  }
  if (options.stdoutPath.empty()) {
    ::dup2(slave, 1);
  } else {
    redirect(options.stdoutPath, 1, O_WRONLY | O_CREAT | O_TRUNC);
  }
  if (options.stderrPath.empty()) {
    ::dup2(slave, 2);
  } else {
    redirect(options.stderrPath, 2, O_WRONLY | O_CREAT | O_TRUNC);
  }
  // Has to follow the redirections: the slave is descriptor 3 here and is closed by this call,
  // leaving the program with 0, 1 and 2.
  closeFrom(3);
  // The order matters: once setuid() has given up root, setgroups() and setgid() would be refused.
  // Coming after the redirections, it also lets the output files be opened with the test's own
  // rights.
  if (options.identity) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(options.identity->second) != 0 ||
        ::setuid(options.identity->first) != 0) {
      ::_exit(124);
    }
  }

  if (options.function) ::_exit(options.function());
  ::execve(options.binary.c_str(), argv, envp);
  ::_exit(127);
}

// The session leader, standing in for a shell: it owns the controlling terminal, runs the
// program as its foreground job and passes on each of its wait statuses.
[[noreturn]] void runKeeper(const PtyOptions& options, int slave, int report, char** argv,
                            char** envp) {
  // Both go above 9 first, since a direct dup2() onto 3 would destroy the report pipe if that
  // happened to be 3. The spare copies disappear with closeFrom(5).
  int highSlave = ::fcntl(slave, F_DUPFD, 10);
  int highReport = ::fcntl(report, F_DUPFD, 10);
  slave = ::dup2(highSlave, 3);
  report = ::dup2(highReport, 4);
  closeFrom(5);
  ::setsid();
  // Only a session leader without a terminal may take one, hence setsid() just before.
  if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(125);
  int go[2];
  if (::pipe(go) != 0) ::_exit(125);
  pid_t program = ::fork();
  if (program < 0) ::_exit(125);
  if (program == 0) {
    ::close(report);
    ::close(go[1]);
    // The program's side has closed its copy of go[1] by now; holding it open, it would never see
    // the end of file it waits for.
    runProgram(options, slave, go[0], argv, envp);
  }
  ::close(go[0]);
  if (options.placement == Placement::ForegroundJob) {
    ::setpgid(program, program);
    ::tcsetpgrp(slave, program);
  }
  ::close(go[1]);
  // Closing the master hangs up the session leader; the program is to notice on its own.
  ::signal(SIGHUP, SIG_IGN);
  // The pid must be the first integer in the pipe: the constructor takes the first four bytes for
  // it and the rest for statuses.
  writeInt(report, program);
  for (;;) {
    int status = 0;
    // Stops and continues are reported besides the end, so one program can give several statuses.
    pid_t got = ::waitpid(program, &status, WUNTRACED | WCONTINUED);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ::_exit(0);
    writeInt(report, status);
    // Leaving after the final status closes the last writing end of the pipe, which step() sees as
    // end of file.
    if (WIFEXITED(status) || WIFSIGNALED(status)) ::_exit(0);
  }
}

}  // namespace

// Returns once the keeper has reported the program's pid, and throws if that takes more than 5
// seconds. The program may already have written output, or even ended, by then.
PtyProgram::PtyProgram(PtyOptions options)
    : answerQueries_(options.answerQueries), screen_(options.rows, options.columns) {
  if (options.binary.empty() && !options.function) {
    throw std::invalid_argument("pty harness: neither a program nor a function to run");
  }
  // Replies caused by the starting state are thrown away, or they would later be typed into the
  // program as answers to queries it never made.
  screen_.feed(options.emulatorStartsWith);
  screen_.takeReplies();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) fail("openpty");
  // Non-blocking, so that step() can read until nothing is left and type() can turn to the
  // program's output when the terminal takes no more input.
  setFlags(master_, O_NONBLOCK);
  ::tcgetattr(master_, &before_);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) fail("pipe");
  std::vector<std::string> args{options.binary};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  // The emulator is an xterm of sorts; the test's own TERM (dumb, or none, under CI) is not.
  std::vector<std::pair<std::string, std::string>> extra = options.environment;
  bool termGiven = false;
  for (const auto& [name, value] : extra) termGiven = termGiven || name == "TERM";
  if (!termGiven) extra.insert(extra.begin(), {"TERM", "xterm"});
  std::vector<std::string> env = environmentWith(extra);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  keeper_ = ::fork();
  if (keeper_ < 0) fail("fork");
  if (keeper_ == 0) {
    ::close(master_);
    ::close(report[0]);
    runKeeper(options, slave, report[1], argv.data(), envp.data());
  }
  ::close(slave);
  ::close(report[1]);
  statusPipe_ = report[0];
  setFlags(statusPipe_, O_NONBLOCK);

  auto end = after(5000);
  while (statusBytes_.size() < sizeof(std::int32_t) && step(msLeft(end)) && msLeft(end) > 0) {
  }
  if (statusBytes_.size() < sizeof(std::int32_t)) throw std::runtime_error("pty harness: no start");
  std::int32_t pid;
  std::memcpy(&pid, statusBytes_.data(), sizeof pid);
  // One read may bring more than the pid: of 12 bytes, 4 are the pid and 8 are two statuses.
  // step() leaves them undecoded while pid_ is not set, so they are taken here.
  statusBytes_.erase(0, sizeof pid);
  pid_ = pid;
  takeStatuses();
}

// Once the program has ended the keeper follows by itself, so it is given 2 seconds to go before
// it is killed. The waitpid() calls also reap it, leaving no zombie in the test process.
PtyProgram::~PtyProgram() {
  if (!exited()) {
    ::kill(pid_, SIGKILL);
    waitExit(2000);
  }
  if (!testing::waitUntil([&] { return ::waitpid(keeper_, nullptr, WNOHANG) != 0; }, 2000)) {
    ::kill(keeper_, SIGKILL);
    ::waitpid(keeper_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (statusPipe_ >= 0) ::close(statusPipe_);
}

bool PtyProgram::step(int waitMs) {
  pollfd fds[2];
  nfds_t count = 0;
  // After the slave side has gone, poll() would report the master as ready every time and the
  // waits would spin, so it is left out.
  bool readMaster = master_ >= 0 && !masterDone_;
  if (readMaster) fds[count++] = {master_, POLLIN, 0};
  if (statusPipe_ >= 0) fds[count++] = {statusPipe_, POLLIN, 0};
  if (count == 0) return false;
  // A time-out or an interrupted poll() also gives true: callers must watch their own deadline and
  // read false only as "nothing more can come".
  if (::poll(fds, count, waitMs) <= 0) return true;

  char bytes[4096];
  if (readMaster) {
    for (;;) {
      ssize_t n = ::read(master_, bytes, sizeof bytes);
      if (n > 0) {
        output_.append(bytes, static_cast<size_t>(n));
        screen_.feed(std::string_view(bytes, static_cast<size_t>(n)));
        std::string replies = screen_.takeReplies();
        // type() may call step() again when the terminal is full. This chunk is already in output_
        // and screen_, so what the inner call reads still lands after it.
        if (answerQueries_ && !replies.empty()) type(replies);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // EIO (or 0): the slave side has no one left on it.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) masterDone_ = true;
      break;
    }
  }
  if (statusPipe_ >= 0) {
    for (;;) {
      ssize_t n = ::read(statusPipe_, bytes, sizeof bytes);
      if (n > 0) {
        statusBytes_.append(bytes, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The keeper has gone. With the pipe at -1 the next call polls the master alone, and gives
      // false once that is done too.
      if (n == 0) {
        ::close(statusPipe_);
        statusPipe_ = -1;
      }
      break;
    }
    if (pid_ > 0) takeStatuses();
  }
  return true;
}

void PtyProgram::takeStatuses() {
  // An incomplete integer stays in statusBytes_ until the rest arrives.
  while (statusBytes_.size() >= sizeof(std::int32_t)) {
    std::int32_t status;
    std::memcpy(&status, statusBytes_.data(), sizeof status);
    statusBytes_.erase(0, sizeof status);
    if (WIFSTOPPED(status)) ++stops_;
    if ((WIFEXITED(status) || WIFSIGNALED(status)) && !exitStatus_) {
      exitStatus_ = status;
      // Read at the moment the end becomes known, so later changes to the terminal do not show in
      // termiosAfter().
      after_ = termiosNow();
    }
  }
}

// Gives up without an error after 5 seconds or on a failed write; the bytes not yet written are
// dropped.
void PtyProgram::type(std::string_view bytes) {
  if (master_ < 0) return;
  auto end = after(5000);
  while (!bytes.empty() && msLeft(end) > 0) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      step(10);  // the program is not reading; keep taking its output meanwhile
    } else {
      return;
    }
  }
}

void PtyProgram::pump(int waitMs) { step(waitMs); }

// The condition is tested before any reading, so one that already holds returns at once, and once
// more after the last step, so output that came with the deadline still counts.
bool PtyProgram::waitUntil(const std::function<bool(const VtermScreen&)>& done, int timeoutMs) {
  auto end = after(timeoutMs);
  for (;;) {
    if (done(screen_)) return true;
    if (msLeft(end) == 0 || !step(msLeft(end))) return done(screen_);
  }
}

bool PtyProgram::waitForText(int row, std::string_view utf8, int timeoutMs) {
  return waitUntil(
      [&](const VtermScreen& s) { return s.rowText(row).find(utf8) != std::string::npos; },
      timeoutMs);
}

// Each new output starts the quiet period afresh. With quietMs 100 and output every 50 ms, no
// period completes and the result is false once timeoutMs has passed. The deadline is looked at
// only after new output, so a quiet period begun before it may run out beyond it.
bool PtyProgram::waitQuiet(int quietMs, int timeoutMs) {
  auto end = after(timeoutMs);
  for (;;) {
    std::size_t before = output_.size();
    auto quietEnd = after(quietMs);
    while (msLeft(quietEnd) > 0 && output_.size() == before) {
      // No more output can come, which is as quiet as it gets.
      if (!step(msLeft(quietEnd))) return true;
    }
    if (output_.size() == before) return true;
    if (msLeft(end) == 0) return false;
  }
}

std::string PtyProgram::screenText() const {
  std::string text;
  for (int row = 1; row <= screen_.rows(); ++row) text += screen_.rowText(row) + "\n";
  return text;
}

void PtyProgram::signal(int sig) { ::kill(pid_, sig); }

// Gives the raw wait status, to be read with WIFEXITED and the like, or nothing at the time-out.
// The drain that follows may add up to a second, or timeoutMs if that is shorter.
std::optional<int> PtyProgram::waitExit(int timeoutMs) {
  auto end = after(timeoutMs);
  while (!exitStatus_ && msLeft(end) > 0 && step(msLeft(end))) {
  }
  // The last bytes may still be on their way; take them while the session winds down.
  auto drainEnd = after(std::min(1000, timeoutMs));
  while (exitStatus_ && !masterDone_ && master_ >= 0 && msLeft(drainEnd) > 0 &&
         step(msLeft(drainEnd))) {
  }
  return exitStatus_;
}

// Each call that gives true uses up one stop: after two stops, two calls return at once and a
// third waits for a new one. The program's end also ends the wait.
bool PtyProgram::waitStopped(int timeoutMs) {
  auto end = after(timeoutMs);
  while (stops_ == stopsSeen_ && !exitStatus_ && msLeft(end) > 0 && step(msLeft(end))) {
  }
  if (stops_ == stopsSeen_) return false;
  ++stopsSeen_;
  return true;
}

int PtyProgram::typedAhead() const {
  // The count is the line discipline's, on the slave side: a descriptor of the test's own to
  // it, which makes it no one's controlling terminal.
  if (master_ < 0) return 0;
  const int slave = ::open(::ptsname(master_), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int waiting = 0;
  // A failed open or query counts as nothing waiting.
  if (slave < 0 || ::ioctl(slave, FIONREAD, &waiting) != 0) waiting = 0;
  if (slave >= 0) ::close(slave);
  return waiting;
}

void PtyProgram::hangUp() {
  if (master_ < 0) return;
  ::close(master_);
  // From here on type(), resize() and termiosNow() find no terminal, and step() listens to the
  // keeper alone, so waitExit() still works.
  master_ = -1;
}

void PtyProgram::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The emulator changes first, so that what the program redraws on SIGWINCH meets a screen of the
  // new size.
  screen_.resize(rows, columns);
  if (master_ >= 0) ::ioctl(master_, TIOCSWINSZ, &size);
}

std::optional<termios> PtyProgram::termiosNow() const {
  termios modes{};
  if (master_ < 0 || ::tcgetattr(master_, &modes) != 0) return std::nullopt;
  return modes;
}

// Compared field by field, since a memcmp() of the whole structures would also compare any padding
// between the fields.
bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace quill::testing
