// The tests' one way of running a program as a script or a tool runs it: a session of its own
// with no terminal, standard input from /dev/null or from the test, standard output and error
// read back. The program dies with the thread that started it, so that a test ended at its
// time-out leaves nothing running.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quill::testing {

// Who the program runs as, when not as the test: a user of no group but its own.
struct RunAs {
  uid_t uid;
  gid_t gid;
};

struct ScriptOptions {
  // A path; a bare name is a tool from the system's folders (/usr/sbin, /usr/bin, /sbin, /bin),
  // whatever PATH the test has.
  std::string binary = {};
  std::vector<std::string> arguments = {};  // after argv[0]
  // Set on top of the test's own environment, which loses QUILLMNU_LPT1.
  std::vector<std::pair<std::string, std::string>> environment = {};
  bool stdinPipe = false;        // standard input from the test: input() writes to it
  std::optional<RunAs> as = {};  // another user than the test's (the test must be root then)
  // Set: the program's whole environment ("NAME=value"), in place of the test's and the above.
  std::optional<std::vector<std::string>> onlyEnvironment = {};
  bool errorsWithOutput = false;  // standard error goes where standard output goes
  std::string outputFile = {};    // set: standard output and error are appended to this file
  int deathSignal = SIGKILL;      // what the program gets when the thread that started it ends
};

struct ScriptOutcome {
  int waitStatus = -1;  // as waitpid gives it; -1 when the program did not end or did not start
  std::string out, err;
  bool timedOut = false;  // killed at the time-out of finish()
  bool exited(int status) const;
  bool killedBy(int sig) const;
  // The exit status; -1 when it did not exit.
  int status() const;
};

class ScriptRun {
 public:
  // Starts the program; a failure to start is a test failure, and an outcome with no status.
  explicit ScriptRun(ScriptOptions options);
  // Kills the program if it still runs.
  ~ScriptRun();
  ScriptRun(const ScriptRun&) = delete;
  ScriptRun& operator=(const ScriptRun&) = delete;

  pid_t pid() const { return pid_; }
  // Writes to the program's standard input, reading its output meanwhile; false when it takes
  // no more (it closed its end or ended). closeInput() gives it its end of file.
  bool input(const std::string& bytes, int timeoutMs = 10000);
  void closeInput();
  void signal(int sig);
  // Reads standard output or error until it holds the text; false at the time-out or its end.
  bool waitForOutput(const std::string& text, int timeoutMs = 5000);
  bool waitForError(const std::string& text, int timeoutMs = 5000);
  // Waits for the program to end, reading its output meanwhile, and gives its wait status; none
  // when it still runs at the time-out.
  std::optional<int> waitExit(int timeoutMs);
  // Reads both outputs to their ends and waits for the program, killing it at the time-out (a
  // note of that ends its standard error).
  ScriptOutcome finish(int timeoutMs = 10000);

 private:
  // Reads what the outputs have, waiting up to waitMs for something; false once neither can
  // bring more.
  bool pump(int waitMs);
  bool reap(int waitMs);

  pid_t pid_ = -1;
  int pidFd_ = -1;  // readable once the program has ended
  int in_ = -1, out_ = -1, err_ = -1;
  std::string outText_, errText_;
  std::optional<int> waitStatus_;
  bool joined_ = false;  // standard error goes with standard output
};

// Runs the program to its end (see finish()).
ScriptOutcome runToEnd(ScriptOptions options, int timeoutMs = 10000);

// A tool's standard output (pdftotext, pdfinfo, ...), which it must give with status 0: any
// other end is a test failure that shows its standard error.
std::string toolOutput(const std::string& binary, const std::vector<std::string>& arguments,
                       int timeoutMs = 30000);

// Runs `body` in a forked child of the test, as `as` when given, and waits for its end: its exit
// status is what body returns, `out` what it wrote to standard output. For what must not touch
// the test's own process (a signal's handling, a stop flagged for good) or needs another user's
// rights; body reports through its result, not through gtest.
ScriptOutcome runInChild(const std::function<int()>& body, std::optional<RunAs> as = {});

}  // namespace quill::testing
