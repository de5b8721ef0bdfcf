#include "support/script_run.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/argv.h"

extern char** environ;

namespace quill::testing {

bool ScriptOutcome::exited(int status) const {
  return waitStatus >= 0 && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == status;
}

bool ScriptOutcome::killedBy(int sig) const {
  return waitStatus >= 0 && WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == sig;
}

ScriptRun::ScriptRun(ScriptOptions options) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!std::string(*e).starts_with("QUILLMNU_LPT1=")) env.push_back(*e);
  }
  for (const auto& [name, value] : options.environment) env.push_back(name + "=" + value);
  std::vector<std::string> command = {options.binary};
  command.insert(command.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv = pointers(command);
  std::vector<char*> envp = pointers(env);

  int in[2] = {-1, -1}, out[2], err[2];
  if (options.stdinPipe) {
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  }
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  int spawned = 0;
  if (options.as) {
    // posix_spawn cannot change the user: a fork that gives up root before the exec.
    pid_ = ::fork();
    if (pid_ == 0) {
      const int input = options.stdinPipe ? in[0] : ::open("/dev/null", O_RDONLY);
      if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0 ||
          ::setsid() < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(options.as->gid) != 0 ||
          ::setuid(options.as->uid) != 0) {
        ::_exit(126);
      }
      ::execve(options.binary.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    if (pid_ < 0) spawned = errno;
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdinPipe) {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    spawned = ::posix_spawn(&pid_, options.binary.c_str(), &actions, &attributes, argv.data(),
                            envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  if (options.stdinPipe) ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (spawned != 0) {
    ADD_FAILURE() << "the program could not be started: " << spawned;
    pid_ = -1;
  }
}

ScriptRun::~ScriptRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool ScriptRun::input(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ScriptRun::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void ScriptRun::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

void ScriptRun::pump(int waitMs) {
  pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* into[2] = {&outText_, &errText_};
  int* fds[2] = {&out_, &err_};
  if (::poll(p, 2, waitMs) <= 0) return;
  for (int i = 0; i < 2; ++i) {
    if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
    char buffer[4096];
    const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      into[i]->append(buffer, static_cast<std::size_t>(n));
    } else {
      ::close(*fds[i]);
      *fds[i] = -1;
    }
  }
}

bool ScriptRun::waitForError(const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (errText_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || (out_ < 0 && err_ < 0)) return false;
    pump(20);
  }
  return true;
}

ScriptOutcome ScriptRun::finish(int timeoutMs) {
  ScriptOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out_ >= 0 || err_ >= 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "the program did not finish; standard error: " << errText_;
      ::kill(pid_, SIGKILL);
      break;
    }
    pump(50);
  }
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) outcome.waitStatus = status;
  pid_ = -1;
  outcome.out = outText_;
  outcome.err = errText_;
  return outcome;
}

ScriptOutcome runScript(const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
  ScriptRun run({QUILLMNU_TEST_BINARY, arguments, environment, false});
  return run.finish();
}

}  // namespace quill::testing
