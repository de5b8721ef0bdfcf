// Runs a program in a pseudo-terminal as a user would, and reads what it shows through a real
// terminal emulator (libvterm).
//
// The program runs as the foreground job of a small session, as under a shell: a forked keeper
// process is the session leader with the pty as its controlling terminal, and the program is a
// second process in its own foreground process group. So job control works (a stop really stops)
// and a hang-up reaches the program through its terminal, as it would in a terminal window.
//
// Every wait has a time-out and none hangs; the destructor kills a program still running.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/vterm_screen.h"

namespace quill::testing {

// How the program sits in the session, as a shell or a command would start it.
enum class Placement {
  // Its own process group, the foreground job of the session: a shell with job control.
  ForegroundJob,
  // The session leader's process group, which then has no member with a parent outside it: a
  // stop cannot happen (an orphaned process group), as under a shell without job control.
  WithoutJobControl,
  // A session of its own with no controlling terminal, its standard handles still the pty: as
  // under setsid or su -c.
  NoControllingTerminal,
};

struct PtyOptions {
  std::string binary = {};             // the program; or else `function`, below
  std::vector<std::string> arguments;  // after argv[0]
  // Set in the program's environment on top of the test's own (e.g. {"QUILLMNU_LPT1", path}).
  std::vector<std::pair<std::string, std::string>> environment;
  int rows = 25;
  int columns = 80;
  bool stdinFromDevNull = false;
  Placement placement = Placement::ForegroundJob;
  // The emulator answers the program's queries (cursor style, device attributes) as a real
  // terminal would; otherwise it is a terminal that answers none.
  bool answerQueries = false;
  // Fed to the emulator before the program starts: the state the user's terminal is in.
  std::string emulatorStartsWith;
  std::string stdoutPath;  // non-empty: standard output goes to this file (created, truncated)
  std::string stderrPath;  // non-empty: standard error goes to this file
  // Set: run this in the forked process instead of the binary; its result is the exit status.
  // It sees only descriptors 0-2 of the test's (all others are closed) and must not return into
  // the test: the harness ends the process with _exit.
  std::function<int()> function;
  // Set: the program runs as this user and group, with no supplementary groups: the rights of
  // an ordinary user, for a test run as root.
  std::optional<std::pair<uid_t, gid_t>> identity;
};

class PtyProgram {
 public:
  explicit PtyProgram(PtyOptions options = {});
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t pid() const { return pid_; }

  // Sends bytes as typed on the keyboard.
  void type(std::string_view bytes);
  // How many bytes typed the terminal holds that the program has not read yet.
  int typedAhead() const;
  // Feeds the program's output to the screen until done(screen) holds; false at the time-out.
  bool waitUntil(const std::function<bool(const VtermScreen&)>& done, int timeoutMs = 5000);
  // Waits until the row (1-based) contains the UTF-8 text.
  bool waitForText(int row, std::string_view utf8, int timeoutMs = 5000);
  // Waits until no output has arrived for quietMs; false if output kept coming to the time-out.
  bool waitQuiet(int quietMs, int timeoutMs = 5000);
  // Reads whatever output is waiting, waiting up to waitMs for the first of it.
  void pump(int waitMs = 0);

  const VtermScreen& screen() const { return screen_; }
  // All rows of the screen, one per line, for failure messages.
  std::string screenText() const;
  // Every byte the program wrote to the terminal so far; output().size() marks a point in it.
  const std::string& output() const { return output_; }
  std::size_t outputSize() const { return output_.size(); }
  std::string outputSince(std::size_t mark) const { return output_.substr(mark); }

  void signal(int sig);
  // Waits for the program to end (pumping its output meanwhile) and gives its wait status.
  std::optional<int> waitExit(int timeoutMs = 5000);
  // Waits until the program is stopped by a signal (SIGTSTP and the like); false at the time-out.
  bool waitStopped(int timeoutMs = 5000);
  bool exited() const { return exitStatus_.has_value(); }

  // Closes the terminal's master side, as when a terminal window is closed.
  void hangUp();
  // Sets a new window size; the kernel sends SIGWINCH to the program.
  void resize(int rows, int columns);

  // The pty's modes as the program found them, and as it left them (read when it ended; nothing
  // after hangUp()).
  const termios& termiosBefore() const { return before_; }
  const std::optional<termios>& termiosAfter() const { return after_; }
  // The pty's modes now (nothing after hangUp()).
  std::optional<termios> termiosNow() const;

 private:
  // Waits up to waitMs for output or a status from the keeper and takes all of both that is
  // there; false when neither can come any more.
  bool step(int waitMs);
  void takeStatuses();

  int master_ = -1;
  int statusPipe_ = -1;  // the keeper reports the program's pid, then each wait status
  pid_t keeper_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::optional<termios> after_;
  bool masterDone_ = false;  // every writer to the terminal has gone
  std::string statusBytes_;
  std::optional<int> exitStatus_;
  int stops_ = 0;
  int stopsSeen_ = 0;
  bool answerQueries_ = false;
  std::string output_;
  VtermScreen screen_;
};

// True when the two sets of modes are equal in every field a program can change.
bool sameModes(const termios& a, const termios& b);

}  // namespace quill::testing
