// The real program run as a script runs it: a session of its own with no terminal, standard input
// from a pipe the test writes to (or /dev/null), standard output and error read back.
#pragma once

#include <sys/types.h>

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
  std::string binary = QUILLMNU_TEST_BINARY;
  std::vector<std::string> arguments;  // after argv[0]
  // Set on top of the test's own environment, which loses QUILLMNU_LPT1.
  std::vector<std::pair<std::string, std::string>> environment;
  bool stdinPipe = false;        // standard input from a pipe: input() writes to it; else /dev/null
  std::optional<RunAs> as = {};  // another user than the test's (the test must be root then)
};

struct ScriptOutcome {
  int waitStatus = -1;  // as waitpid gives it; -1 when the program did not end
  std::string out, err;
  bool exited(int status) const;
  bool killedBy(int sig) const;
};

class ScriptRun {
 public:
  explicit ScriptRun(ScriptOptions options);
  // Kills the program if it still runs.
  ~ScriptRun();
  ScriptRun(const ScriptRun&) = delete;
  ScriptRun& operator=(const ScriptRun&) = delete;

  pid_t pid() const { return pid_; }
  // Writes to the program's standard input; closeInput() gives it its end of file.
  bool input(const std::string& bytes);
  void closeInput();
  void signal(int sig);
  // Reads standard error until it holds the text; false at the time-out.
  bool waitForError(const std::string& text, int timeoutMs = 5000);
  // Reads both outputs to their ends and waits for the program; kills it at the time-out.
  ScriptOutcome finish(int timeoutMs = 10000);

 private:
  void pump(int waitMs);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string outText_, errText_;
};

// Runs the program to its end with standard input from /dev/null.
ScriptOutcome runScript(const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment = {});

}  // namespace quill::testing
