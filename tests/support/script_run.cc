/*
 * Runs a program in a session of its own and gathers its output and wait status through
 * non-blocking descriptors and a pidfd. The ScriptRun constructor makes the descriptors, forks and
 * executes; the waiting methods then share one pattern, a deadline cut into short calls of pump(),
 * so that the program does not stall on a full pipe while the test waits for something else.
 * reap() is where waitStatus_ is set, and from then on pid_ gets no more signals, since the number
 * may belong to another process. runInChild() stands apart: it forks without an exec and reads one
 * pipe to its end.
 */
#include "support/script_run.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "support/argv.h"

extern char** environ;

namespace quill::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left gives 1 and a poll still sleeps instead of spinning. A deadline
// already past gives 0, never a negative number, which poll would take as waiting for ever.
int msLeft(Clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// When no folder has the tool the bare name comes back, and since execve searches no PATH, the
// child then normally exits with 127.
std::string located(const std::string& binary) {
  if (binary.find('/') != std::string::npos) return binary;
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    const std::string path = dir + binary;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return binary;
}

std::vector<std::string> environmentOf(const ScriptOptions& options) {
  if (options.onlyEnvironment) return *options.onlyEnvironment;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("QUILLMNU_LPT1=")) continue;
    bool replaced = false;
    for (const auto& [name, value] : options.environment) {
      // The "=" belongs to the match: setting PATH drops "PATH=/bin" but keeps "PATHEXT=x".
      // Without the drop the name would stand twice, with the inherited value first.
      if (entry.starts_with(name + "=")) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : options.environment) env.push_back(name + "=" + value);
  return env;
}

// Between fork and exec only what is async-signal-safe: the test is a threaded process.
[[noreturn]] void becomeProgram(const ScriptOptions& options, pid_t parent, int in, int out,
                                int err, char* const* argv, char* const* envp) {
  // dup2's copies do not carry close-on-exec, so 0, 1 and 2 outlive the exec while the line below
  // closes the rest. Status 126 marks a failed preparation, 127 a failed exec.
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
  ::close_range(3, ~0U, 0);
  // As leader of a new session the child also leads a process group with its own pid as number, so
  // a kill of -pid reaches the descendants that stayed in that group.
  if (::setsid() < 0 || ::prctl(PR_SET_PDEATHSIG, options.deathSignal) != 0) ::_exit(126);
  // The test may have ended before the line above.
  if (::getppid() != parent) ::_exit(126);
  // The order matters: once setuid has given up root, the groups and the gid can no longer be
  // changed.
  if (options.as && (::setgroups(0, nullptr) != 0 || ::setgid(options.as->gid) != 0 ||
                     ::setuid(options.as->uid) != 0)) {
    ::_exit(126);
  }
  // The signal mask and ignored signals pass through an exec, unlike handlers, so a signal blocked
  // or ignored by the test would stay so in the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGPIPE}) ::signal(sig, SIG_DFL);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// What the test has written through stdio and not yet flushed (all of it, when its output is a
// pipe) would be the child's too: written twice, or handed back as the child's own output.
pid_t forkFlushed() {
  std::fflush(stdout);
  std::fflush(stderr);
  return ::fork();
}

}  // namespace

bool ScriptOutcome::exited(int status) const {
  // The -1 of a missing status must not reach the macros, which would read an end out of its bits.
  return waitStatus >= 0 && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == status;
}

bool ScriptOutcome::killedBy(int sig) const {
  return waitStatus >= 0 && WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == sig;
}

int ScriptOutcome::status() const {
  return waitStatus >= 0 && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

ScriptRun::ScriptRun(ScriptOptions options) {
  // The strings and pointer arrays are made before the fork, because an allocation in the child
  // could wait for ever on a lock that another thread held at that moment.
  std::vector<std::string> command = {located(options.binary)};
  command.insert(command.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> env = environmentOf(options);
  std::vector<char*> argv = pointers(command);
  std::vector<char*> envp = pointers(env);

  // Input through a socket rather than a pipe: a write to a program that has gone is an EPIPE
  // here, not a SIGPIPE that ends the test.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  bool ready = true;
  if (options.stdinPipe) {
    ready = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) == 0;
  } else {
    in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (!options.outputFile.empty()) {
    out[1] = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Both outputs share one descriptor and the read ends stay -1, so nothing reaches outText_ or
    // errText_ and the text has to be read from the file.
    err[1] = out[1];
  } else {
    ready = ready && ::pipe2(out, O_CLOEXEC) == 0;
    if (options.errorsWithOutput) {
      err[1] = out[1];
    } else {
      ready = ready && ::pipe2(err, O_CLOEXEC) == 0;
    }
  }
  ready = ready && in[0] >= 0 && out[1] >= 0 && err[1] >= 0;
  joined_ = options.errorsWithOutput || !options.outputFile.empty();
  const pid_t parent = ::getpid();
  if (ready) {
    pid_ = forkFlushed();
    if (pid_ == 0) becomeProgram(options, parent, in[0], out[1], err[1], argv.data(), envp.data());
  }
  const int started = ready && pid_ > 0 ? 0 : (errno != 0 ? errno : EINVAL);
  // The parent must let go of the child's ends: while it held a write end itself, reading would
  // never come to an end of file. A shared output and error descriptor is closed just once.
  for (int fd : {in[0], out[1], err[1] == out[1] ? -1 : err[1]}) {
    if (fd >= 0) ::close(fd);
  }
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  // This covers descriptors and fork only. A program that cannot be executed has started as far as
  // this goes, and shows later as exit status 127.
  if (started != 0) {
    ADD_FAILURE() << command[0] << " could not be started: " << std::strerror(started);
    pid_ = -1;
    return;
  }
  // Called through syscall(): glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ScriptRun::~ScriptRun() {
  if (pid_ > 0 && !waitStatus_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_, pidFd_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool ScriptRun::input(const std::string& bytes, int timeoutMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // in_ is negative when stdinPipe was not set or after closeInput().
    if (in_ < 0 || msLeft(end) == 0) return false;
    // The program may answer before it has read everything: its output is read meanwhile, so
    // that it never waits for room in a pipe while the test waits for room in its input.
    pollfd p[3] = {{in_, POLLOUT, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
    // A round lasts at most 50 ms before the deadline is looked at again. Outputs already closed
    // are -1, which poll skips.
    if (::poll(p, 3, std::min(msLeft(end), 50)) <= 0) continue;
    if (p[1].revents || p[2].revents) pump(0);
    if (p[0].revents & (POLLERR | POLLHUP)) return false;
    if (!(p[0].revents & POLLOUT)) continue;
    const ssize_t n =
        ::send(in_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    // The socket may take only part of the bytes; done moves on by that part and the next round
    // sends the rest.
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    }
  }
  return true;
}

void ScriptRun::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void ScriptRun::signal(int sig) {
  if (pid_ > 0 && !waitStatus_) ::kill(pid_, sig);
}

bool ScriptRun::pump(int waitMs) {
  pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* into[2] = {&outText_, &errText_};
  int* fds[2] = {&out_, &err_};
  if (out_ < 0 && err_ < 0) return false;
  // A time-out or an interrupted poll still gives true: the result says whether more can come, not
  // whether something came.
  if (::poll(p, 2, waitMs) <= 0) return true;
  for (int i = 0; i < 2; ++i) {
    // A hang-up alone does not close the descriptor, as bytes may still wait in the pipe; it is
    // closed when read gives 0 or a real error.
    if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[16384];
    const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      into[i]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      ::close(*fds[i]);
      *fds[i] = -1;
    }
  }
  return true;
}

bool ScriptRun::reap(int waitMs) {
  if (waitStatus_) return true;
  if (pid_ <= 0) return false;
  pollfd p{pidFd_, POLLIN, 0};
  // A waitMs of 0 only asks, and -1 waits without limit. Once the pidfd is readable the program
  // has ended, so the waitpid below returns at once.
  if (pidFd_ >= 0 && ::poll(&p, 1, waitMs) <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, pidFd_ >= 0 || waitMs != 0 ? 0 : WNOHANG) != pid_) return false;
  waitStatus_ = status;
  return true;
}

bool ScriptRun::waitForOutput(const std::string& text, int timeoutMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The search covers everything gathered since the start, so text that came before the call
  // counts, as does text split between two reads.
  while (outText_.find(text) == std::string::npos) {
    if (msLeft(end) == 0 || !pump(std::min(msLeft(end), 20))) return false;
  }
  return true;
}

// With errorsWithOutput the program's errors land in outText_, so waitForOutput() is the one to
// call then.
bool ScriptRun::waitForError(const std::string& text, int timeoutMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (errText_.find(text) == std::string::npos) {
    if (msLeft(end) == 0 || !pump(std::min(msLeft(end), 20))) return false;
  }
  return true;
}

std::optional<int> ScriptRun::waitExit(int timeoutMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!reap(0) && msLeft(end) > 0) {
    // Once both outputs are closed pump() returns without sleeping, so reap() waits out the
    // remaining time instead of the loop spinning.
    if (!pump(std::min(msLeft(end), 20))) reap(msLeft(end));
  }
  return waitStatus_;
}

ScriptOutcome ScriptRun::finish(int timeoutMs) {
  ScriptOutcome outcome;
  // Comes first, so that a program reading its input to the end of file can finish.
  closeInput();
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while ((out_ >= 0 || err_ >= 0) && msLeft(end) > 0) pump(std::min(msLeft(end), 50));
  // One deadline covers the reading above and this wait. If the program has ended but a process it
  // left holds a pipe open, the reading lasts to the deadline, yet reap(0) finds the status and
  // timedOut stays false.
  if (pid_ > 0 && !reap(msLeft(end))) {
    ::kill(pid_, SIGKILL);
    reap(-1);
    outcome.timedOut = true;
    // What it wrote before the end; a process it left may hold the pipes open.
    for (int i = 0; i < 10 && (out_ >= 0 || err_ >= 0); ++i) pump(10);
  }
  if (waitStatus_) outcome.waitStatus = *waitStatus_;
  outcome.out = outText_;
  outcome.err = errText_;
  if (outcome.timedOut) {
    (joined_ ? outcome.out : outcome.err) +=
        "\n[killed after " + std::to_string(timeoutMs) + " ms]";
  }
  return outcome;
}

ScriptOutcome runInChild(const std::function<int()>& body, std::optional<RunAs> as) {
  ScriptOutcome outcome;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return outcome;
  }
  const pid_t pid = forkFlushed();
  if (pid == 0) {
    if (::dup2(out[1], 1) < 0) ::_exit(126);
    if (as && (::setgroups(0, nullptr) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0)) {
      ::_exit(126);
    }
    // Only the low eight bits of the result survive as exit status: a body returning 256 is seen
    // as 0.
    const int status = body();
    // _exit does not flush stdio, so without this line buffered output would be lost.
    std::fflush(stdout);
    ::_exit(status);
  }
  ::close(out[1]);
  char buffer[4096];
  // The pipe is emptied before waitpid: a child with more output than the pipe holds would
  // otherwise block, and the parent would wait for it for ever.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      outcome.out.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) outcome.waitStatus = status;
  if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  return outcome;
}

ScriptOutcome runToEnd(ScriptOptions options, int timeoutMs) {
  ScriptRun run(std::move(options));
  return run.finish(timeoutMs);
}

std::string toolOutput(const std::string& binary, const std::vector<std::string>& arguments,
                       int timeoutMs) {
  ScriptOptions options;
  options.binary = binary;
  options.arguments = arguments;
  const ScriptOutcome outcome = runToEnd(std::move(options), timeoutMs);
  // EXPECT does not stop the test, so after a failure the caller still gets whatever output there
  // was.
  EXPECT_TRUE(outcome.exited(0)) << binary << ": " << outcome.err;
  return outcome.out;
}

}  // namespace quill::testing
