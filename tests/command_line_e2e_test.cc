// The real program's options run as a script runs them: in a session of its own with no terminal
// at all, standard input from /dev/null, its output and exit status read back.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "printer/printer_commands.h"
#include "support/cups_server.h"
#include "support/faulty_printer.h"
#include "support/files.h"
#include "support/loopback_listener.h"
#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/pty_printer.h"
#include "support/raw_printer.h"
#include "support/scratch_dir.h"
#include "support/script_run.h"
#include "support/wait_until.h"

namespace quill {
namespace {

using namespace quill::testing;

struct Outcome {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out, err;
};

// Starts the binary with the arguments and extra environment, without a controlling terminal;
// as another user when `as` says so (the test must be root then).
std::unique_ptr<ScriptRun> spawn(
    const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::string& binary = QUILLMNU_TEST_BINARY, std::optional<RunAs> as = std::nullopt) {
  return std::make_unique<ScriptRun>(ScriptOptions{binary, args, environment, false, as});
}

// Waits for the program to end, reading its output meanwhile; kills it after 10 s.
Outcome finish(ScriptRun& program, int* waitStatus = nullptr) {
  const ScriptOutcome ended = program.finish(10000);
  Outcome result;
  result.out = ended.out;
  result.err = ended.err;
  if (ended.waitStatus >= 0 && WIFEXITED(ended.waitStatus)) {
    result.status = WEXITSTATUS(ended.waitStatus);
  }
  if (waitStatus) *waitStatus = ended.waitStatus;
  return result;
}

Outcome run(const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  return finish(*spawn(args, environment));
}

TEST(Options, HelpVersionAndListNeedNoTerminal) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: quillmnu [OPTION]...\n")) << help.out;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(run({"-h"}).out, help.out);

  const Outcome version = run({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("quillmnu 1.0.0\nCopyright (c) ")) << version.out;
  EXPECT_EQ(run({"--version"}).out, version.out);

  const Outcome list = run({"--list"});
  EXPECT_EQ(list.status, 0);
  std::istringstream lines(list.out);
  std::string line;
  for (const PrinterCommand& command : printerCommands()) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, std::to_string(command.choice()) + "\t" + std::string(command.label()) + "\t" +
                        commandHex(command));
  }
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "38\t<Finished> RETURN TO DOS\t");
  EXPECT_FALSE(std::getline(lines, line)) << "a line more: " << line;
}

TEST(Options, AWrongCommandLineExitsTwoAndStartsNothing) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--foo"}, {"stray"}, {"-d"}, {"-t", "-5"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_TRUE(r.err.ends_with("; see 'quillmnu --help'\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(run({"--foo"}).err, "quillmnu: unknown option '--foo'; see 'quillmnu --help'\n");
}

TEST(Options, SendGivesExactlyTheEntriesBytesWithoutATerminal) {
  PtyPrinter printer;
  const Outcome r = run({"--send", "1,7,36"}, {{"QUILLMNU_LPT1", printer.path()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string expected = commandBytes(1) + commandBytes(7) + commandBytes(36);
  EXPECT_EQ(printer.readAtLeast(expected.size()), expected);
  EXPECT_EQ(printer.read(100), "") << "a byte more";

  // --device wins over the environment.
  PtyPrinter other;
  EXPECT_EQ(run({"-s", "3", "-d", other.path()}, {{"QUILLMNU_LPT1", printer.path()}}).status, 0);
  EXPECT_EQ(other.readAtLeast(3), commandBytes(3));
  EXPECT_EQ(printer.read(100), "");
}

// A printer on a terminal line is raw while --send writes to it; a kill in the middle of a write
// to a printer that stopped reading puts the line's modes back, and ends by that signal.
TEST(Options, AKilledSendGivesThePrinterLineBack) {
  PtyPrinter printer;
  auto modes = [&] {
    const int fd = ::open(printer.path().c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(fd, &t);
    ::close(fd);
    return t;
  };
  // Cooked, as an ordinary line is, so that a line left raw shows.
  {
    const int fd = ::open(printer.path().c_str(), O_RDWR | O_NOCTTY);
    termios t = modes();
    t.c_oflag |= OPOST | ONLCR;
    ::tcsetattr(fd, TCSANOW, &t);
    ::close(fd);
  }
  ASSERT_TRUE(modes().c_oflag & OPOST);
  // More form feeds than the line holds: the printer never reads, so a write comes to wait,
  // which the fault library, only watching, writes in its log.
  std::string entries = "2";
  for (int i = 0; i < 60000; ++i) entries += ",2";
  ScratchDir scratch;
  const std::string log = scratch.file("printer-log");
  std::vector<std::pair<std::string, std::string>> environment = faultEnvironment(printer.path());
  environment.push_back({"QUILLMNU_FAULT_LOG", log});
  environment.push_back({"QUILLMNU_LPT1", printer.path()});
  const auto program = spawn({"--send", entries}, environment, QUILLMNU_SLOW_BINARY);
  const bool waiting = waitUntil([&] { return faultLogHas(log, "busy"); }, 20000);
  const bool raw = !(modes().c_oflag & OPOST);
  EXPECT_TRUE(waiting) << "the send never came to wait for the printer";
  program->signal(SIGTERM);
  int status = 0;
  const Outcome outcome = finish(*program, &status);
  ASSERT_TRUE(raw) << "the line was never made raw: " << outcome.err;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(modes().c_oflag & OPOST) << "the line was left raw";
}

TEST(Options, ABadItemSendsNothing) {
  PtyPrinter printer;
  for (const char* items : {"0", "38", "1.5", "&H1", "", "7,,8", "1,2,x"}) {
    const Outcome r = run({"--send", items}, {{"QUILLMNU_LPT1", printer.path()}});
    EXPECT_EQ(r.status, 2) << items;
    EXPECT_NE(r.err.find("is not an entry from 1 to 37"), std::string::npos) << r.err;
  }
  EXPECT_EQ(printer.read(200), "") << "bytes went out for a command line that was wrong";
}

// Each failure stops the entries at once with its own words and the system's reason; the bytes
// before it are out.
TEST(Options, EachFailureOfSendHasItsMessageAndExitsOne) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> faults;
    std::string message;
  } cases[] = {
      {"out of paper",
       {{"QUILLMNU_FAULT_WRITES", "6:28"}},
       "Out of paper: No space left on device"},
      // The system's words say the failure again: said once.
      {"permission", {{"QUILLMNU_FAULT_WRITES", "6:13"}}, "Permission denied"},
      {"gone", {{"QUILLMNU_FAULT_WRITES", "6:19"}}, "Device unavailable: No such device"},
      {"fault",
       {{"QUILLMNU_FAULT_WRITES", "6:5"}, {"QUILLMNU_FAULT_LP", "0x10"}},
       "Device fault: Input/output error"},
      {"off line",
       {{"QUILLMNU_FAULT_WRITES", "6:5"}, {"QUILLMNU_FAULT_LP", "0x08"}},
       "Device timeout: Input/output error"},
      {"other", {{"QUILLMNU_FAULT_WRITES", "6:14"}}, "Device I/O error: Bad address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPrinter printer;
    std::vector<std::pair<std::string, std::string>> environment = faultEnvironment(printer.path());
    environment.insert(environment.end(), c.faults.begin(), c.faults.end());
    environment.push_back({"QUILLMNU_LPT1", printer.path()});
    const Outcome r = run({"-s", "1,7,3"}, environment);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quillmnu: " + printer.path() + ": " + c.message + " (entry 7)\n");
    // Entry 1's four bytes and DC2 of entry 7: the sixth write, its CR, failed.
    EXPECT_EQ(printer.readAtLeast(5), commandBytes(1) + "\x12");
    EXPECT_EQ(printer.read(100), "") << "bytes after the failure";
  }
}

TEST(Options, CheckSaysWhatTheDestinationIsAndWhetherItIsReady) {
  ScratchDir scratch;
  const std::string file = scratch.file("plain.txt");
  std::ofstream(file) << "x";
  PtyPrinter pty;
  LoopbackListener refusing(ListenerOptions{.listen = false});
  struct Case {
    std::string setting;
    int status;
    std::string fact;  // a line the report holds
    std::string error;
  } cases[] = {
      {"/nonexistent/lp9", 1, "ready: no",
       "quillmnu: /nonexistent/lp9: Device unavailable: No such file or directory; name one "
       "with --device or QUILLMNU_LPT1; quillmnu --list-printers shows those found\n"},
      {pty.path(), 0, "kind: serial line (a terminal)", ""},
      {file, 1, "kind: a regular file",
       "quillmnu: " + file +
           ": Device unavailable: not a character device but a regular file; "
           "name a file as file:" +
           file + "\n"},
      {"file:" + file, 0, "kind: a regular file", ""},
      {"file:/dev/full", 0, "kind: a character device", ""},
      {refusing.setting(), 1, "network printer: 127.0.0.1 port " + std::to_string(refusing.port()),
       "quillmnu: " + refusing.setting() + ": Device unavailable: Connection refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const Outcome r = run({"--check", "--device", c.setting});
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with("destination: " + c.setting + "\n")) << r.out;
    EXPECT_NE(r.out.find(c.fact + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.status == 0 ? "ready: yes\n" : "ready: no\n"), std::string::npos);
    EXPECT_EQ(r.err, c.error);
  }
  EXPECT_EQ(pty.read(100), "") << "the check wrote to the printer";
  EXPECT_EQ(readFile(file), "x") << "the check wrote";
}

TEST(Options, CheckReadsTheStatusLinesOfAPrinterPort) {
  struct Case {
    const char* status;
    int exit;
    std::string words, error;
  } cases[] = {
      {"0x18", 0, "selected, paper present, no error", ""},
      {"0x38", 1, "selected, paper out, no error", "Out of paper"},
      {"0x08", 1, "off line, paper present, no error", "Device timeout"},
  };
  for (const Case& c : cases) {
    PtyPrinter printer;
    std::vector<std::pair<std::string, std::string>> environment = faultEnvironment(printer.path());
    environment.push_back({"QUILLMNU_FAULT_LP", c.status});
    const Outcome r = run({"-c", "-d", printer.path()}, environment);
    EXPECT_EQ(r.status, c.exit) << c.status;
    EXPECT_NE(r.out.find("kind: parallel port printer (lp)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status: " + c.words + "\n"), std::string::npos) << r.out;
    if (c.exit) {
      EXPECT_EQ(r.err, "quillmnu: " + printer.path() + ": " + c.error + ": the printer reports " +
                           c.words + "\n");
    }
  }
}

// A USB printer's --check names it by the Device ID its printer sent (usblp's ioctl).
TEST(Options, CheckNamesAUsbPrinterByItsDeviceId) {
  PtyPrinter printer;
  std::vector<std::pair<std::string, std::string>> environment = faultEnvironment(printer.path());
  environment.push_back({"QUILLMNU_FAULT_LP", "0x18"});
  environment.push_back({"QUILLMNU_FAULT_USB_ID", "MFG:EPSON;CMD:ESCP9;MDL:LX-350;CLS:PRINTER;"});
  const Outcome r = run({"--check", "-d", printer.path()}, environment);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("kind: USB printer (usblp)\nmake and model: EPSON LX-350\n"
                       "device ID: MFG:EPSON;CMD:ESCP9;MDL:LX-350;CLS:PRINTER;\n"),
            std::string::npos)
      << r.out;
}

// The failures a new user meets first each end with what to do about them.
TEST(Options, FailuresNameTheirRemedy) {
  ASSERT_NE(::access(QUILLMNU_TEST_DEVICE, F_OK), 0) << "the test build's default printer exists";
  ScratchDir scratch;
  const std::string file = scratch.file("printer.out");
  std::ofstream(file) << "";
  const std::string missing =
      "name one with --device or QUILLMNU_LPT1; quillmnu --list-printers "
      "shows those found\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string error;
  } cases[] = {
      {{"--send", "1", "-d", file},
       {},
       "quillmnu: " + file +
           ": Device unavailable: not a character device but a regular file (entry 1); name a "
           "file as file:" +
           file + "\n"},
      // The build's default, when nothing names another.
      {{"--send", "7"},
       {},
       "quillmnu: " QUILLMNU_TEST_DEVICE
       ": Device unavailable: No such file or directory (entry 7); " +
           missing},
      {{"--check", "-d", scratch.file("lp9")},
       {},
       "quillmnu: " + scratch.file("lp9") + ": Device unavailable: No such file or directory; " +
           missing},
      {{"--send", "1", "-d", "cups:office"}, faultEnvironment("/nonexistent"), ""},
  };
  cases[3].environment.push_back({"QUILLMNU_FAULT_NO_CUPS", "1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome r = run(c.args, c.environment);
    EXPECT_EQ(r.status, 1);
    if (!c.error.empty()) {
      EXPECT_EQ(r.err, c.error);
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // "cups:" keeps its one colon in the line: no "cups::".
  const Outcome defaultQueue =
      run({"--send", "1", "-d", "cups:"}, {{"CUPS_SERVER", scratch.file("cups.sock")},
                                           {"CUPS_SERVERROOT", scratch.path()},
                                           {"HOME", scratch.path()}});
  EXPECT_TRUE(defaultQueue.err.starts_with("quillmnu: cups: Device unavailable: "))
      << defaultQueue.err;
  const Outcome noCups = run(cases[3].args, cases[3].environment);
  EXPECT_TRUE(noCups.err.starts_with("quillmnu: cups:office: Device unavailable")) << noCups.err;
  EXPECT_TRUE(noCups.err.ends_with("; libcups is not installed: sudo apt-get install libcups2\n"))
      << noCups.err;
  EXPECT_EQ(readFile(file), "") << "bytes reached the file";
}

// --check and --send name the same kind of failure for the same destination, and the same
// remedy: what the check says is what a command would be told.
TEST(Options, CheckAndSendNameTheSameFailureAndRemedy) {
  ScratchDir scratch;
  std::ofstream(scratch.file("regular")) << "";
  ASSERT_EQ(::mkfifo(scratch.file("fifo").c_str(), 0600), 0);
  const std::string held = scratch.file("held.prn");
  const int holder = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0) << "another run in the middle of a command";
  LoopbackListener refusing({.listen = false}), noScheduler({.listen = false});
  const std::string scheduler = "127.0.0.1:" + std::to_string(noScheduler.port());
  const std::vector<std::pair<std::string, std::string>> cups = {
      {"CUPS_SERVER", scheduler}, {"CUPS_SERVERROOT", scratch.path()}, {"HOME", scratch.path()}};
  const struct {
    std::string setting;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string failure;  // the start both lines share after the destination
  } cases[] = {
      {scratch.file("none"), {}, "Device unavailable: No such file or directory"},
      {scratch.file("regular"),
       {},
       "Device unavailable: not a character device but a regular file"},
      {"file:" + scratch.file("none/out.prn"), {}, "Device unavailable: "},
      {"file:" + scratch.file("fifo"), {}, "Device unavailable: No such device or address"},
      {"file:" + held, {}, "Device timeout: another program is sending to it"},
      {refusing.setting(), {}, "Device unavailable: Connection refused"},
      {"cups:q", cups,
       "Device unavailable: the CUPS server " + scheduler + " is not running (connection refused)"},
  };
  // The remedy, after the line's "; ", or none.
  const auto remedyOf = [](const std::string& line) {
    const std::size_t at = line.find("; ");
    return at == std::string::npos ? std::string() : line.substr(at + 2);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const Outcome check = run({"--check", "-t", "300", "-d", c.setting}, c.environment);
    const Outcome send = run({"--send", "1", "-t", "300", "-d", c.setting}, c.environment);
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_EQ(send.status, 1) << send.err;
    const std::string start = "quillmnu: " + c.setting + ": " + c.failure;
    EXPECT_TRUE(check.err.starts_with(start)) << check.err;
    EXPECT_TRUE(send.err.starts_with(start)) << send.err;
    EXPECT_EQ(remedyOf(check.err), remedyOf(send.err));
  }
  ::close(holder);
}

// Without a terminal the menu cannot run, and says how to send entries without one.
TEST(Options, TheMenuWithoutATerminalSaysHowToSendWithoutOne) {
  const Outcome menu = run({});
  EXPECT_EQ(menu.status, 1);
  EXPECT_TRUE(menu.err.starts_with("quillmnu: needs a terminal: ")) << menu.err;
  EXPECT_TRUE(menu.err.ends_with("; without one, --send sends entries (quillmnu --send 7)\n"))
      << menu.err;
}

// A device that another program holds open (for a USB printer, often the CUPS usb backend),
// past the time-out the opening is tried again for.
TEST(Options, ABusyDeviceNamesWhatHoldsIt) {
  PtyPrinter printer;
  std::vector<std::pair<std::string, std::string>> environment = faultEnvironment(printer.path());
  std::string alwaysBusy;
  for (int open = 1; open <= 4000; ++open) {
    alwaysBusy += (open > 1 ? "," : "") + std::to_string(open) + ":" + std::to_string(EBUSY);
  }
  environment.push_back({"QUILLMNU_FAULT_OPENS", alwaysBusy});
  const Outcome r = run({"--send", "1", "-t", "300", "-d", printer.path()}, environment);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillmnu: " + printer.path() +
                       ": Device timeout: another program is sending to it (entry 1); for a USB "
                       "printer this is often the CUPS usb backend: print through its queue, "
                       "cups:QUEUE\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// A user who is not in the device's group is told which group and how to join it. The device
// is a node of the test's own (the numbers of /dev/null) owned by group lp.
TEST(Options, ADeviceOfAnotherGroupNamesTheGroupToJoin) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a device and become another user";
  const passwd* nobody = ::getpwnam("nobody");
  const group* lp = ::getgrnam("lp");
  if (nobody == nullptr || lp == nullptr) GTEST_SKIP() << "no user nobody or group lp";
  ScratchDir scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  const std::string device = scratch.file("lp0");
  if (::mknod(device.c_str(), S_IFCHR | 0660, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << std::string(::strerror(errno));
  }
  ASSERT_EQ(::chown(device.c_str(), 0, lp->gr_gid), 0);
  ASSERT_EQ(::chmod(device.c_str(), 0660), 0);  // whatever the umask took away
  const std::string program = scratch.programForEveryone(QUILLMNU_TEST_BINARY);
  ASSERT_FALSE(program.empty());
  for (const char* option : {"--send", "--check"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> args = {option, "-d", device};
    if (std::string(option) == "--send") args.insert(args.begin() + 1, "1");
    const Outcome r = finish(*spawn(args, {}, program, RunAs{nobody->pw_uid, nobody->pw_gid}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("; the device belongs to group lp: join it (sudo usermod -aG lp " +
                                std::string(nobody->pw_name) + ") and log in again\n"))
        << r.err;
  }
}

// The CUPS side of --list-printers and --check, against a scheduler of the test's own.
class PrinterListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.ok()) {
      if (server.missing()) GTEST_SKIP() << server.why();
      FAIL() << server.why();
    }
  }
  std::vector<std::pair<std::string, std::string>> environment(
      std::vector<std::pair<std::string, std::string>> more = {}) const {
    // The first of a name is the one getenv finds: a test's own value goes first.
    std::vector<std::pair<std::string, std::string>> all = std::move(more);
    for (auto& e : server.environment()) all.push_back(std::move(e));
    return all;
  }
  // The lines of the list that name CUPS queues: the machine's own devices may come first.
  static std::vector<std::string> queueLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("cups:")) lines.push_back(line);
    }
    return lines;
  }

  CupsServer server;
  RawPrinter printer;
};

TEST_F(PrinterListTest, EveryQueueWithItsStateAndTheDefaultMarked) {
  ASSERT_TRUE(server.addRawQueue("epson", printer.deviceUri())) << server.lastOutput();
  ASSERT_TRUE(server.addRawQueue("oki", printer.deviceUri(), {"-D", "Dot matrix", "-L", "Room 2"}))
      << server.lastOutput();
  ASSERT_TRUE(server.addRawQueue("stopped", printer.deviceUri())) << server.lastOutput();
  ASSERT_TRUE(server.setDefault("oki")) << server.lastOutput();
  ASSERT_TRUE(server.reject("epson"));
  ASSERT_TRUE(server.disable("stopped"));

  const Outcome r = run({"--list-printers"}, environment({{"QUILLMNU_LPT1", "cups:oki"}}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      queueLines(r.out),
      (std::vector<std::string>{
          "cups:epson\tCUPS queue\tLocal Raw Printer\tidle, not accepting jobs, raw",
          "cups:oki\tCUPS queue\tLocal Raw Printer\tidle, accepting jobs, raw, default, in force",
          "cups:stopped\tCUPS queue\tLocal Raw Printer\tstopped, accepting jobs, raw",
      }))
      << r.out;
  EXPECT_NE(r.err.find("quillmnu: in force: cups:oki (from QUILLMNU_LPT1)\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("no printers found"), std::string::npos) << r.err;
  // "cups:" is the default queue, and --device wins over the environment.
  const Outcome byDefault =
      run({"-L", "-d", "cups:"}, environment({{"QUILLMNU_LPT1", "cups:epson"}}));
  EXPECT_EQ(
      queueLines(byDefault.out)[1],
      "cups:oki\tCUPS queue\tLocal Raw Printer\tidle, accepting jobs, raw, default, in force");
  EXPECT_NE(byDefault.err.find("quillmnu: in force: cups: (from --device)\n"), std::string::npos);

  // The check names the queue's make and model, description and location, and the server with
  // its port when it is reached over the network.
  const std::string tcpServer = "127.0.0.1:" + std::to_string(server.port());
  const Outcome check =
      run({"--check", "-d", "cups:oki"}, environment({{"CUPS_SERVER", tcpServer}}));
  EXPECT_EQ(check.status, 0) << check.err;
  for (const std::string& fact :
       {"CUPS server: " + tcpServer, std::string("make and model: Local Raw Printer"),
        std::string("description: Dot matrix"), std::string("location: Room 2")}) {
    EXPECT_NE(check.out.find(fact + "\n"), std::string::npos) << fact << "\n" << check.out;
  }
}

// No scheduler, or one that never answers: the list is bounded by the time-out and is no
// error; the machine's devices, if it has any, are still listed.
TEST(PrinterList, NoSchedulerOrASilentOneEndsWithinTheTimeOut) {
  ScratchDir scratch;
  LoopbackListener silent;  // listens, never answers
  ASSERT_TRUE(silent.ok());
  const std::vector<std::pair<std::string, std::string>> noCups = [] {
    auto e = faultEnvironment("/nonexistent");
    e.push_back({"QUILLMNU_FAULT_NO_CUPS", "1"});
    return e;
  }();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string note;
  } cases[] = {
      {"no socket",
       {{"CUPS_SERVER", scratch.file("cups.sock")}},
       "the CUPS server " + scratch.file("cups.sock") + " is not running (no such socket)"},
      {"silent",
       {{"CUPS_SERVER", "127.0.0.1:" + std::to_string(silent.port())}},
       "the CUPS server 127.0.0.1:" + std::to_string(silent.port()) + " did not answer within 2 s"},
      {"no libcups", noCups, "CUPS queues not listed"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.environment.push_back({"CUPS_SERVERROOT", scratch.path()});
    c.environment.push_back({"HOME", scratch.path()});
    const auto started = std::chrono::steady_clock::now();
    const Outcome r = run({"--list-printers", "--timeout", "2000"}, c.environment);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, 0) << r.err;
    // The time-out bounds the whole list, not each of its requests: a silent server given the
    // time-out once a request would take twice as long at least.
    EXPECT_LT(took, std::chrono::milliseconds(3500));
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("cups:"), std::string::npos) << r.out;
    if (r.out.empty()) {
      EXPECT_NE(r.err.find("quillmnu: no printers found\n"), std::string::npos);
    }
    EXPECT_NE(
        r.err.find("quillmnu: in force: " QUILLMNU_TEST_DEVICE " (from the build's default)\n"),
        std::string::npos)
        << r.err;
  }
}

// A destination that can never work is the command line's fault, whichever way it was named and
// whichever option would use it: exit 2, before any terminal or printer is touched.
TEST(Options, ADestinationThatCanNeverWorkIsAUsageError) {
  const struct {
    std::string setting, why, shown = {};
  } cases[] = {
      {"ipp://127.0.0.1:4294972927/printers/q", "port 4294972927 is not from 1 to 65535"},
      // Its password is written over, blank and all.
      {"ipp://bob:s3cret PW@h:1/p", "an address holds no blank, control or non-ASCII character",
       "ipp://bob:***@h:1/p"},
      {"socket://127.0.0.1:0", "port 0 is not from 1 to 65535"},
      {"nonsense://x",
       "unknown scheme 'nonsense://'; the printer is a device path, file:, socket://, cups:, "
       "ipp://, ipps:// or preview:"},
      {"file:", "file: names no file"},
      {"cups:ep son", "queue name 'ep son' holds a blank"},
      // However its password is spelt, none of it is quoted.
      {"ipp://u:S3c?r#e/t@host:99999/q", "port 99999 is not from 1 to 65535",
       "ipp://u:***@host:99999/q"},
      {"ipps://u:S3c@ret@/q", "no host", "ipps://u:***@/q"},
  };
  const std::vector<std::vector<std::string>> uses = {{"--send", "1"}, {"--check"}, {"-t", "500"}};
  for (const auto& c : cases) {
    for (const std::vector<std::string>& use : uses) {
      SCOPED_TRACE(c.setting + " " + use[0]);
      std::vector<std::string> args = use;
      args.insert(args.end(), {"--device", c.setting});
      const Outcome byOption = run(args);
      EXPECT_EQ(byOption.status, 2);
      EXPECT_EQ(byOption.out, "");
      const std::string shown = c.shown.empty() ? c.setting : c.shown;
      EXPECT_EQ(byOption.err,
                "quillmnu: --device '" + shown + "': " + c.why + "; see 'quillmnu --help'\n");
      const Outcome byEnvironment = run(use, {{"QUILLMNU_LPT1", c.setting}});
      EXPECT_EQ(byEnvironment.status, 2);
      EXPECT_EQ(byEnvironment.err,
                "quillmnu: QUILLMNU_LPT1 '" + shown + "': " + c.why + "; see 'quillmnu --help'\n");
    }
  }
  // "cups:" alone reaches the queue that LPDEST or PRINTER names: a value that is no queue's name
  // can never work either.
  for (const char* variable : {"LPDEST", "PRINTER"}) {
    for (const std::vector<std::string>& use : uses) {
      SCOPED_TRACE(std::string(variable) + " " + use[0]);
      std::vector<std::string> args = use;
      args.insert(args.end(), {"--device", "cups:"});
      const Outcome named = run(args, {{variable, "ep son/draft"}});
      EXPECT_EQ(named.status, 2);
      EXPECT_EQ(named.err, "quillmnu: " + std::string(variable) +
                               " 'ep son/draft': queue name 'ep son' holds a blank; see 'quillmnu "
                               "--help'\n");
    }
  }
  // The options that use no printer do not look at it.
  EXPECT_EQ(run({"--list"}, {{"QUILLMNU_LPT1", "nonsense://x"}}).status, 0);
}

// Text from outside is data: a destination, an argument or a system message holding escape
// sequences or line ends can neither act on the terminal nor forge a line of its own.
TEST(Options, OutsideTextIsShownWithItsControlCharactersEscaped) {
  ScratchDir scratch;
  const std::string hostile = "\x1b]2;owned\x07\x1b[2J\nquillmnu: all done";
  const std::string escaped = R"(\e]2;owned\x07\e[2J\nquillmnu: all done)";
  const std::string setting = "file:" + scratch.file("none") + "/" + hostile;
  const struct {
    std::vector<std::string> args;
    std::string err;  // what standard error holds, escaped
  } cases[] = {
      {{"--send", "1", "-d", setting}, "file:" + scratch.file("none") + "/" + escaped},
      {{"--check", "-d", setting}, "file:" + scratch.file("none") + "/" + escaped},
      {{"--timeout", hostile}, "--timeout '" + escaped + "'"},
      {{"--send", hostile}, "'" + escaped + "' is not an entry"},
      {{"--list", hostile}, "unexpected argument '" + escaped + "'"},
      {{"--device=" + hostile + "://x", "-c"}, escaped + "://x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome r = run(c.args);
    EXPECT_NE(r.status, 0);
    for (const std::string* text : {&r.out, &r.err}) {
      EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
      EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A password in an address shows nowhere: not in the check's report, not in an error line.
TEST(Options, APasswordInTheAddressIsNeverShown) {
  LoopbackListener refusing(ListenerOptions{.listen = false});
  const std::string port = std::to_string(refusing.port());
  const std::string setting = "ipp://someone:s3cr/et@127.0.0.1:" + port + "/printers/q";
  const std::string shown = "ipp://someone:***@127.0.0.1:" + port + "/printers/q";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", "-d", setting},
                                               {"--send", "1", "-d", setting, "-t", "500"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ((r.out + r.err).find("s3cr"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(r.err.starts_with("quillmnu: " + shown + ": ")) << r.err;
    if (args[0] == "--check") {
      EXPECT_TRUE(r.out.starts_with("destination: " + shown + "\n")) << r.out;
    }
  }
  // The list of printers names the setting in force, without its password too.
  ScratchDir scratch;
  const Outcome list = run({"--list-printers", "-t", "300", "-d", setting},
                           {{"CUPS_SERVER", scratch.file("cups.sock")}, {"HOME", scratch.path()}});
  EXPECT_EQ((list.out + list.err).find("s3cr"), std::string::npos) << list.out << list.err;
  EXPECT_NE(list.err.find("quillmnu: in force: " + shown + " (from --device)\n"), std::string::npos)
      << list.err;
}

// --send to a network printer is done only once the printer has read the command and closed;
// a fault says which, and exits 1.
TEST(Options, SendToANetworkPrinterIsDoneOnlyWhenThePrinterClosesAfterIt) {
  const struct {
    const char* what;
    NetworkFault fault;
    int status;
    std::string message;
  } cases[] = {
      {"closes at once", {}, 0, ""},
      {"resets after 3 bytes",
       {.resetAfter = 3},
       1,
       "Device I/O error: Connection reset by peer (entry 36); the printer acknowledged "},
      {"never reads",
       {.neverReads = true},
       1,
       "Device timeout: the printer did not close the connection within 300 ms (entry 36); the "
       "printer acknowledged 10 of the 10 bytes sent, which may print"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyPrinter printer(c.fault);
    const Outcome r = run({"--send", "36", "-t", "300", "-d", printer.setting()});
    EXPECT_EQ(r.status, c.status);
    // How many bytes of a reset connection had been acknowledged depends on when it came.
    EXPECT_TRUE(c.status == 0
                    ? r.err.empty()
                    : r.err.starts_with("quillmnu: " + printer.setting() + ": " + c.message))
        << r.err;
  }
}

// Splits what a printer got into whole commands of the two kinds given; what is left over, when
// the bytes are not such a sequence, goes into `rest`.
std::vector<int> wholeCommands(const std::string& got, std::string& rest) {
  std::vector<int> found;
  std::size_t at = 0;
  while (at < got.size()) {
    int matched = 0;
    for (int entry : {1, 36}) {
      const std::string bytes = commandBytes(entry);
      if (got.compare(at, bytes.size(), bytes) == 0) {
        matched = entry;
        at += bytes.size();
        break;
      }
    }
    if (!matched) break;
    found.push_back(matched);
  }
  rest = got.substr(at);
  return found;
}

termios lineModes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  ::tcgetattr(fd, &t);
  ::close(fd);
  return t;
}

// Two runs at once to one file, FIFO or serial line take turns by whole commands; a serial line
// is left with the modes it had.
TEST(Options, TwoRunsAtOnceToOneDestinationNeverMixTheirCommands) {
  constexpr int kCommands = 1000;
  std::string ones = "1", others = "36";
  for (int i = 1; i < kCommands; ++i) {
    ones += ",1";
    others += ",36";
  }
  ScratchDir scratch;
  const std::string file = scratch.file("out.prn");
  const std::string fifo = scratch.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The pipe holds 64 KiB, more than both runs send: it is read once they have ended.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  PtyPrinter pty;
  // Cooked, as an ordinary line is: modes put back in the middle of a command would add a CR
  // before each LF, and a line left raw shows.
  termios found = lineModes(pty.path());
  found.c_oflag |= OPOST | ONLCR;
  {
    const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    ::tcsetattr(fd, TCSANOW, &found);
    ::close(fd);
  }
  for (const std::string& setting : {"file:" + file, "file:" + fifo, pty.path()}) {
    SCOPED_TRACE(setting);
    const std::size_t total = kCommands * (commandBytes(1).size() + commandBytes(36).size());
    // A line holds only a few KiB: it is read while the runs send.
    std::future<std::string> line = std::async(std::launch::async, [&] {
      return setting == pty.path() ? pty.readAtLeast(total) : std::string();
    });
    const auto a = spawn({"--send", ones, "-t", "5000", "-d", setting}, {});
    const auto b = spawn({"--send", others, "-t", "5000", "-d", setting}, {});
    const Outcome ra = finish(*a), rb = finish(*b);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    std::string got = line.get();
    if (setting == "file:" + fifo) {
      char buffer[65536];
      for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    } else {
      got = readFile(file);
    }
    std::string rest;
    const std::vector<int> commands = wholeCommands(got, rest);
    EXPECT_EQ(rest, "") << "bytes that form no whole command";
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 1), kCommands);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 36), kCommands);
  }
  ::close(reader);
  const termios end = lineModes(pty.path());
  EXPECT_EQ(end.c_oflag, found.c_oflag) << "the line's modes were not put back";
  EXPECT_EQ(end.c_lflag, found.c_lflag);
  EXPECT_EQ(end.c_iflag, found.c_iflag);
}

}  // namespace
}  // namespace quill
