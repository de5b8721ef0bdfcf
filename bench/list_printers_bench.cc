// --list-printers against `lpstat -e`, the CUPS tool that lists the same queues: each run from
// exec to exit, alternating, on a scheduler of the bench's own with several queues, and with no
// scheduler at all (a CUPS_SERVER socket that nobody listens on).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/cups_server.h"
#include "support/raw_printer.h"
#include "support/scratch_dir.h"

// Times two commands as child processes and prints a Markdown table of their medians and ratio.
// main sets up the queues, then calls measure once with the scheduler's environment and once with
// one that leads nowhere; measure calls timed for each run and median for each command. No target
// is checked: the exit status is 0 once the table is printed, and 2 when an exception ends the
// run.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Environment = std::vector<std::pair<std::string, std::string>>;

constexpr int kRuns = 30;

// Runs the command to its end with the environment added, output to /dev/null; the seconds it
// took, exec to exit.
double timed(const std::vector<std::string>& command, const Environment& environment) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // Added settings go in front of the inherited ones, since getenv takes the first match: a
  // CUPS_SERVER given here wins over one already in the bench's environment.
  for (const auto& [name, value] : environment) env.insert(env.begin(), name + "=" + value);
  std::vector<char*> argv, envp;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  // These pointers reach into the strings of env, which must not change from here until the exec.
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  // The clock starts before the fork, so the cost of the fork counts too, the same for both
  // commands.
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The child exits with 127 when the exec fails. Other nonzero statuses still count as a run, as
  // a command may report failure when it finds no scheduler.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
    throw std::runtime_error("could not run " + command[0]);
  }
  return seconds;
}

// Sorts its own copy. With 30 runs it returns v[15], the 16th smallest, not a mean of the middle
// two; v must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figure {
  double program, lpstat;
};

Figure measure(const Environment& environment) {
  std::vector<double> program, lpstat;
  // Taking turns spreads a slow spell of the machine over both commands.
  for (int i = 0; i < kRuns; ++i) {
    program.push_back(timed({QUILLMNU_BINARY, "--list-printers"}, environment));
    lpstat.push_back(timed({"lpstat", "-e"}, environment));
  }
  return {median(program), median(lpstat)};
}

}  // namespace

int main() {
  using namespace quill::testing;
  try {
    CupsServer server;
    if (!server.ok()) throw std::runtime_error("no CUPS scheduler for the bench: " + server.why());
    RawPrinter printer;
    for (const char* queue : {"epson", "oki", "star", "citizen", "panasonic"}) {
      if (!server.addRawQueue(queue, printer.deviceUri())) {
        throw std::runtime_error("no CUPS queue for the bench: " + server.lastOutput());
      }
    }
    server.setDefault("oki");
    const Figure queues = measure(server.environment());
    ScratchDir nowhere;
    const Figure none = measure({{"CUPS_SERVER", nowhere.file("cups.sock")},
                                 {"CUPS_SERVERROOT", nowhere.path()},
                                 {"HOME", nowhere.path()}});
    std::printf(
        "| --list-printers, median of %d runs from exec to exit | quillmnu | lpstat -e | ratio |\n",
        kRuns);
    std::printf("|---|---:|---:|---:|\n");
    std::printf("| five queues and a default | %.2f ms | %.2f ms | %.2f |\n", queues.program * 1e3,
                queues.lpstat * 1e3, queues.program / queues.lpstat);
    std::printf("| no scheduler | %.2f ms | %.2f ms | %.2f |\n", none.program * 1e3,
                none.lpstat * 1e3, none.program / none.lpstat);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "list_printers_bench: %s\n", e.what());
    return 2;
  }
}
