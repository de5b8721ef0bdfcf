/*
 * Judges a program on a pseudo-terminal from outside, by its emulated screen, exit status,
 * terminal modes and /proc entries. The screen predicates serve as conditions to wait on, so that
 * a key is typed only once the right screen stands; the terminal check has to come after the exit,
 * when the final modes are known. The sleep waits poll the process figures, and the count that one
 * wait returns lets the next tell a new sleep from the old one.
 */
#include "support/program_checks.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "printer/printer_commands.h"
#include "support/screen_pictures.h"
#include "support/wait_until.h"

namespace quill::testing {

std::string trimmed(std::string text) {
  // For an empty or all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool menuWaiting(const VtermScreen& screen) {
  // The prompt has 14 characters, so a cursor at column 17 stands after two blanks that trimmed
  // has dropped from the comparison.
  return trimmed(screen.rowText(1)) == kMenuPicture[0] &&
         trimmed(screen.rowText(24)) == "ENTER CHOICE :" && screen.cursorRow() == 24 &&
         screen.cursorColumn() == 17 && screen.cursorVisible();
}

bool errorScreenWaiting(const VtermScreen& screen) {
  return trimmed(screen.rowText(25)) == "Press any key to continue...." &&
         trimmed(screen.rowText(6)).ends_with("SET YOUR PRINTER") && !screen.cursorVisible();
}

std::string describe(const PtyProgram& program) { return "screen:\n" + program.screenText(); }

void finishThroughEntry38(PtyProgram& program) {
  // A failed ASSERT leaves only this function; the calling test goes on unless it checks for a
  // fatal failure.
  ASSERT_TRUE(program.waitUntil(menuWaiting)) << describe(program);
  program.type("38\r");
  std::optional<int> status = program.waitExit();
  ASSERT_TRUE(status) << describe(program);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  expectTerminalGivenBack(program);
}

void expectTerminalGivenBack(const PtyProgram& program) {
  ASSERT_TRUE(program.termiosAfter()) << "the program has not ended";
  EXPECT_TRUE(sameModes(program.termiosBefore(), *program.termiosAfter()));
  EXPECT_TRUE(program.screen().cursorVisible());
  VtermScreen probe(program.screen().rows(), program.screen().columns());
  probe.feed(program.output());
  // With autowrap on the C wraps, and with no scroll region the wrap on the last row scrolls
  // the whole screen: A and B end up on the row above, C at the start of the last row.
  const int last = probe.rows();
  // On a screen of 25 rows and 80 columns, A goes to column 79 and B to column 80 of row 25, then
  // C wraps and scrolls AB up to row 24. With autowrap off, C would overwrite B and nothing would
  // move up.
  probe.feed("\x1b[" + std::to_string(last) + ";" + std::to_string(probe.columns() - 1) + "HABC");
  std::string above = trimmed(probe.rowText(last - 1));
  EXPECT_TRUE(above.ends_with("AB") && above.size() == static_cast<size_t>(probe.columns()))
      << "row " << last - 1 << ": " << above;
  EXPECT_EQ(probe.rowText(last).substr(0, 1), "C");
}

bool typeUntilExit(PtyProgram& program, std::string_view key, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!program.exited() && std::chrono::steady_clock::now() < end) {
    // Each key has up to 50 ms to end the program before the next is typed, so the last round can
    // run past the time-out by about that much.
    program.type(key);
    program.waitExit(50);
  }
  return program.exited();
}

// The __has_feature test sits in an #if of its own, since a preprocessor without that feature
// could not parse the call even behind a defined() check.
bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

namespace {

std::string loadedLibrary(const char* nameStart) {
  struct Search {
    const char* name;
    std::string found;
  } search{nameStart, {}};
  // A lambda without captures converts to the C callback, so the search state travels through
  // data. Returning 1 ends the walk at the first match.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const char* base = std::strrchr(info->dlpi_name, '/');
        base = base ? base + 1 : info->dlpi_name;
        // Only the start of the file name is compared, so a library with a version suffix after
        // ".so" matches too.
        if (std::strncmp(base, s->name, std::strlen(s->name)) == 0) {
          s->found = info->dlpi_name;
          return 1;
        }
        return 0;
      },
      &search);
  return search.found;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> faultEnvironment(const std::string& device) {
  std::string preload = QUILLMNU_PRINTER_FAULTS;
  if (sanitized()) {
    // The sanitizer's runtime refuses to start unless it is the first library loaded. This test
    // links the same runtime, so its path is the one the program needs.
    std::string runtime = loadedLibrary("libasan.so");
    if (!runtime.empty()) preload = runtime + ":" + preload;
  }
  return {{"LD_PRELOAD", preload}, {"QUILLMNU_FAULT_DEVICE", device}};
}

ScriptOutcome runScript(const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
  return runToEnd(
      {.binary = QUILLMNU_TEST_BINARY, .arguments = arguments, .environment = environment});
}

std::vector<std::string> faultLogLines(const std::string& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool faultLogHas(const std::string& log, const std::string& line) {
  const std::vector<std::string> lines = faultLogLines(log);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::optional<ProcessFigures> processFigures(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  ProcessFigures figures;
  std::ifstream stat(dir + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // Fields after the command name, which may hold blanks and ends at the last ')'.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string state;
  fields >> state;
  // A zombie keeps its /proc entry until it is reaped, so its state has to mark it as gone.
  if (state == "Z" || state == "X") return std::nullopt;
  figures.state = state[0];
  std::string skip;
  // The state was field 3; skipping the ten fields 4 to 13 leads to user and system time, fields
  // 14 and 15.
  for (int field = 4; field <= 13; ++field) fields >> skip;
  long user = 0, system = 0;
  fields >> user >> system;
  figures.cpuTicks = user + system;

  std::ifstream status(dir + "/status");
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) figures.residentKb = std::stol(line.substr(6));
    // Matching at the start of the line keeps out nonvoluntary_ctxt_switches, which contains the
    // same words.
    if (line.starts_with("voluntary_ctxt_switches:")) {
      figures.voluntarySwitches = std::stol(line.substr(24));
    }
  }
  DIR* fds = opendir((dir + "/fd").c_str());
  if (fds == nullptr) return std::nullopt;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] != '.') ++figures.openFiles;
  }
  closedir(fds);
  return figures;
}

namespace {

// Sleeping is not enough by itself: with after at 12, state S and a count of 12 is still the old
// sleep, while S with 13 is a new one and 13 is returned. A process that has gone ends the wait
// early and gives nothing. Pumping between polls keeps the program from blocking on unread output.
std::optional<long> waitForSleep(PtyProgram& program, long after, int timeoutMs) {
  std::optional<ProcessFigures> now;
  const bool asleep = waitUntil(
      [&] {
        now = processFigures(program.pid());
        return !now || (now->voluntarySwitches > after && now->state == 'S');
      },
      timeoutMs, [&] { program.pump(1); });
  if (!asleep || !now) return std::nullopt;
  return now->voluntarySwitches;
}

}  // namespace

std::optional<long> waitUntilAsleep(PtyProgram& program, int timeoutMs) {
  // Counts start at 0, so -1 lets a sleep already under way satisfy the wait.
  return waitForSleep(program, -1, timeoutMs);
}

bool waitUntilAsleepAgain(PtyProgram& program, long switches, int timeoutMs) {
  return waitForSleep(program, switches, timeoutMs).has_value();
}

}  // namespace quill::testing
