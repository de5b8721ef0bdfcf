// What the end-to-end tests look for in the running program: its two waiting screens, the
// terminal given back at every end, the printer faults preloaded into it, and its figures from
// /proc.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/printer_bytes.h"
#include "support/pty_harness.h"
#include "support/script_run.h"

namespace quill::testing {

// The row's text without the blanks at its end.
std::string trimmed(std::string text);
// The menu stands whole and the prompt waits on row 24 with the cursor shown after it.
bool menuWaiting(const VtermScreen& screen);
// The printer error screen stands and waits for a key.
bool errorScreenWaiting(const VtermScreen& screen);
std::string describe(const PtyProgram& program);

// Checks what the end of a run must leave: the modes as found, the cursor shown, autowrap on
// and no scroll region. The last two are probed by replaying the program's output into a fresh
// emulator and writing past the last cell of the screen.
void expectTerminalGivenBack(const PtyProgram& program);
// Ends the program the user's way, entry 38 at the menu, and checks that it ended with status 0
// and gave the terminal back.
void finishThroughEntry38(PtyProgram& program);

// For the last wait of an end, after its pause: a key typed during the pause is dropped, so the
// key is typed again until the program takes one and ends; false if it never ends.
bool typeUntilExit(PtyProgram& program, std::string_view key, int timeoutMs = 20000);

// Runs the test build of the program to its end, as a script would, standard input from
// /dev/null; `environment` on top of the test's own.
ScriptOutcome runScript(const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment = {});

// Whether this build runs under AddressSanitizer (the program then does too).
bool sanitized();
// The environment that preloads the printer fault library into the program, watching device:
// the sanitizer's runtime goes first in LD_PRELOAD when the build has it, as it must.
std::vector<std::pair<std::string, std::string>> faultEnvironment(const std::string& device);
// The lines of the fault library's log (QUILLMNU_FAULT_LOG), in order; none while it is missing.
std::vector<std::string> faultLogLines(const std::string& log);
// Whether the fault library's log holds the line.
bool faultLogHas(const std::string& log, const std::string& line);

// A process's figures from /proc; nothing once it has gone.
struct ProcessFigures {
  long residentKb = 0;
  int openFiles = 0;
  long cpuTicks = 0;           // user + system, in clock ticks
  char state = '?';            // R running, S sleeping, T stopped...
  long voluntarySwitches = 0;  // times it has gone to sleep by itself
};
std::optional<ProcessFigures> processFigures(pid_t pid);
// Waits until the program sleeps, and gives how many times it has gone to sleep by then.
std::optional<long> waitUntilAsleep(PtyProgram& program, int timeoutMs = 20000);
// Waits until the program, which had gone to sleep `switches` times, has woken and gone to
// sleep again: it has dealt with what woke it (a signal) and waits once more. Both read the
// program's output meanwhile.
bool waitUntilAsleepAgain(PtyProgram& program, long switches, int timeoutMs = 20000);

}  // namespace quill::testing
