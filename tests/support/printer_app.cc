/*
 * Drives a printer server in a child process and talks to it through its own sub-commands and
 * through ipptool. The scratch folder is the shared state: the server keeps its spool and log
 * there, and environment() points each client at the same folder. start() must have succeeded
 * before a URI is of use, since the port is chosen there. Readiness, printer creation and job ends
 * are found by polling, because the server reports none of them to the test. The two free
 * functions at the end write an ipptool test into that folder, run it and pick the answer out of
 * its text.
 */
#include "support/printer_app.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/files.h"
#include "support/wait_until.h"

namespace quill::testing {
namespace {

// One connect that sends no bytes and is closed at once. start() uses the result as a sign of
// readiness; addPrinter() ignores it and wants only the connection.
bool answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

PrinterApp::PrinterApp(std::string binary, std::vector<std::string> environment)
    : binary_(std::move(binary)), extra_(std::move(environment)) {}

PrinterApp::~PrinterApp() { stop(); }

// The additions from the constructor and addEnvironment() come last. serverExtra_ is left out
// here, so sub-commands and ipptool run without what is meant for the server alone.
std::vector<std::string> PrinterApp::environment() const {
  // SNAP_COMMON is where PAPPL's sub-commands and our server meet on the domain socket; in the
  // scratch folder, no other server (the machine's, another test's) is ever reached.
  std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                  "LC_ALL=C",
                                  "HOME=" + dir_.path(),
                                  "TMPDIR=" + dir_.path(),
                                  "SNAP_COMMON=" + dir_.path(),
                                  "CUPS_SERVERROOT=" + dir_.file("client")};
  env.insert(env.end(), extra_.begin(), extra_.end());
  return env;
}

// Makes up to three attempts of 10 seconds each, and does nothing when a server is already held.
bool PrinterApp::start() {
  if (server_) return true;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The first attempt keeps the port of an earlier run, so printer URIs handed out before a
    // restart still hold; a later attempt takes a new port, as the old one may be in use by then.
    // With port_ at 0 even the first attempt picks one.
    if (port_ == 0 || attempt > 0) port_ = freeLoopbackPort();
    std::vector<std::string> env = environment();
    env.insert(env.end(), serverExtra_.begin(), serverExtra_.end());
    std::vector<std::string> argv = {binary_, "server",
                                     "-o",    "server-port=" + std::to_string(port_),
                                     "-o",    "listen-hostname=localhost",
                                     "-o",    "spool-directory=" + dir_.file("spool"),
                                     "-o",    "log-file=" + dir_.file("log"),
                                     "-o",    "log-level=debug"};
    for (const std::string& option : serverOptions_) argv.insert(argv.end(), {"-o", option});
    server_ = startCommand(argv, env);
    bool ended = false;
    const bool up = waitUntil(
        [&] {
          // A server that has exited ends the wait early instead of using up the 10 seconds. The
          // wait is then true for a dead server too, which is why `ended` is tested again below.
          ended = server_->waitExit(0).has_value();
          return ended || answers(port_);
        },
        10000, 20);
    if (up && !ended) return true;
    stop();
  }
  return false;
}

// True when there was nothing to stop, or when the server ended with status 0.
bool PrinterApp::stop() {
  if (!server_) return true;
  server_->signal(SIGTERM);
  return finishCommand(server_, 10000).status == 0;
}

void PrinterApp::kill() {
  if (!server_) return;
  server_->signal(SIGKILL);
  finishCommand(server_, 10000);
}

// Looks without waiting: a server still running gives false at once, and one that was never
// started counts as ended.
bool PrinterApp::ended() {
  if (!server_) return true;
  if (!server_->waitExit(0)) return false;
  finishCommand(server_, 1000);
  return true;
}

std::string PrinterApp::printerUri(const std::string& name) const {
  return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + name;
}

std::string PrinterApp::outputFile(const std::string& name) const {
  return dir_.file("spool") + "/output/" + name;
}

std::string PrinterApp::log() const { return readFile(dir_.file("log")); }

CommandResult PrinterApp::run(const std::vector<std::string>& arguments, int timeoutMs) const {
  std::vector<std::string> argv = {binary_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProgram(argv, timeoutMs);
}

// The result is that of the add command alone: a save that does not show up within 5 seconds goes
// unreported. A failed add skips the wait.
CommandResult PrinterApp::addPrinter(const std::string& name, const std::string& driver,
                                     const std::string& device) const {
  const CommandResult added = run({"add", "-d", name, "-m", driver, "-v", device});
  // PAPPL 1.3 saves its state from its main loop, which wakes for the next connection, while
  // that connection's request looks its printer up on a thread of its own, the two walking the
  // list of printers with the one cursor the list has: a request that meets the save can miss
  // a printer that is there. A test goes on once the save the new printer brought is over,
  // waking the loop with bare connections meanwhile.
  if (added.status == 0) {
    const std::string state = dir_.file("spool") + "/quillmnu-printer-app.state";
    // The closing quote keeps "epson" from matching a saved "epson2".
    const std::string entry = "name=\"" + name + "\"";
    waitUntil(
        [&] {
          const std::string saved = readFile(state);
          // The name can be in the file while the rest is still being written, so the text must
          // also end with a closed printer entry.
          return saved.find(entry) != std::string::npos && saved.ends_with("</Printer>\n");
        },
        5000,
        [&] {
          answers(port_);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
  }
  return added;
}

CommandResult PrinterApp::runProgram(const std::vector<std::string>& argv, int timeoutMs) const {
  RunningCommand command = beginProgram(argv);
  return finishCommand(command, timeoutMs);
}

RunningCommand PrinterApp::beginProgram(const std::vector<std::string>& argv) const {
  return startCommand(argv, environment());
}

// A line counts only if it starts with a number and a second word: "12 completed" gives {12,
// "completed"}, and other lines are passed over.
std::vector<std::pair<int, std::string>> PrinterApp::jobs(const std::string& printer) const {
  std::vector<std::pair<int, std::string>> found;
  std::istringstream lines(run({"jobs", "-d", printer}).output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int id = 0;
    std::string state;
    if (words >> id >> state) found.push_back({id, state});
  }
  return found;
}

// Runs the jobs sub-command anew every 100 ms. A job that is not listed, or is in another state,
// just keeps the wait going.
std::string PrinterApp::waitForJobEnd(const std::string& printer, int job, int timeoutMs) const {
  std::string ended;
  waitUntil(
      [&] {
        for (const auto& [id, state] : jobs(printer)) {
          if (id == job && (state == "completed" || state == "aborted" || state == "canceled")) {
            ended = state;
          }
        }
        return !ended.empty();
      },
      timeoutMs, 100);
  return ended;
}

// Each call overwrites the same test file in the scratch folder, so calls on one app must not
// overlap. A failed request is recorded as a test failure but does not stop the caller, who still
// gets a number back.
int printJob(const PrinterApp& app, const std::string& printer, const std::string& file,
             const std::string& format, const std::vector<std::string>& attributes) {
  std::string test =
      "{\nOPERATION Print-Job\nGROUP operation-attributes-tag\n"
      "ATTR charset attributes-charset utf-8\n"
      "ATTR naturalLanguage attributes-natural-language en\n"
      "ATTR uri printer-uri $uri\nATTR name requesting-user-name tester\n"
      "ATTR mimeMediaType document-format " +
      format + "\n";
  // The group line is written only when attributes follow it.
  if (!attributes.empty()) test += "GROUP job-attributes-tag\n";
  for (const std::string& a : attributes) test += "ATTR " + a + "\n";
  test += "FILE " + file + "\nSTATUS successful-ok\nDISPLAY job-id\n}\n";
  const std::string testFile = app.dir().file("print-job.test");
  writeFile(testFile, test);
  const CommandResult r = app.runProgram({"ipptool", "-t", app.printerUri(printer), testFile});
  const std::size_t at = r.output.find("job-id (integer) = ");
  EXPECT_EQ(r.status, 0) << r.output;
  // 19 is the length of the text searched for, so stoi starts at the first digit and stops at the
  // line's end.
  return at == std::string::npos ? 0 : std::stoi(r.output.substr(at + 19));
}

// Job 0 asks for an attribute of the printer instead of a job.
std::string attribute(const PrinterApp& app, const std::string& printer, const std::string& name,
                      int job) {
  std::string test =
      "{\nOPERATION " + std::string(job ? "Get-Job-Attributes" : "Get-Printer-Attributes") +
      "\nGROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
      "ATTR naturalLanguage attributes-natural-language en\nATTR uri printer-uri $uri\n";
  if (job) test += "ATTR integer job-id " + std::to_string(job) + "\n";
  test += "ATTR keyword requested-attributes " + name + "\nSTATUS successful-ok\nDISPLAY " + name +
          "\n}\n";
  const std::string testFile = app.dir().file("attribute.test");
  writeFile(testFile, test);
  const std::string out =
      app.runProgram({"ipptool", "-t", app.printerUri(printer), testFile}).output;
  // The " (" after the name makes it match whole: "job-state" does not stop at "job-state-reasons
  // (".
  const std::size_t at = out.find(name + " (");
  // Gives the line from the name on, without its line end.
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

}  // namespace quill::testing
