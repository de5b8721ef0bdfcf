// The real program with a printer that fails on cue: a library preloaded into it makes a chosen
// write() to the device fail with a chosen errno, or makes the device pose as a parallel port's
// lp device with chosen status lines. What the printer receives, what the screen shows and how
// the program recovers are read from outside.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "support/files.h"
#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/pty_printer.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

namespace quill {
namespace {

using namespace quill::testing;

// A one-line command, one with a line feed inside it, and two two-line commands.
constexpr int kCommands[] = {1, 6, 7, 36};

struct Step {
  int choice;
  std::size_t failAt;  // the byte of the command that fails; its size: none fails
};

// Every byte position of every command fails once, and each failure is followed by the same
// command chosen again, which must arrive whole. Gives the steps and the plan of failing writes.
std::vector<Step> everyPosition(int error, std::string& plan) {
  std::vector<Step> steps;
  long writes = 0;
  for (int choice : kCommands) {
    const std::size_t size = commandBytes(choice).size();
    for (std::size_t at = 0; at < size; ++at) {
      if (!plan.empty()) plan += ",";
      plan += std::to_string(writes + static_cast<long>(at) + 1) + ":" + std::to_string(error);
      writes += static_cast<long>(at) + 1;  // the bytes before it and the failed write
      steps.push_back({choice, at});
      writes += static_cast<long>(size);
      steps.push_back({choice, size});
    }
  }
  return steps;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// Waits until the log holds the line, reading the program's output meanwhile so that it never
// blocks on a full terminal.
bool waitForLogLine(PtyProgram& program, const std::string& log, const std::string& line,
                    int timeoutMs = 20000) {
  return waitUntil([&] { return faultLogHas(log, line); }, timeoutMs, [&] { program.pump(10); });
}

std::string lastFlags(const std::string& log) {
  std::string last;
  for (const std::string& line : faultLogLines(log)) {
    if (line.starts_with("flags")) last = line;
  }
  return last;
}

int opensIn(const std::string& log) {
  const std::vector<std::string> lines = faultLogLines(log);
  return static_cast<int>(std::count(lines.begin(), lines.end(), "open"));
}

class PrinterFaultTest : public ::testing::Test {
 protected:
  // The program on the pty printer, or with `setting` naming the destination and `watched` the
  // path the faults apply to; `arguments` on its command line.
  void start(Environment extra = {}, std::vector<std::string> arguments = {},
             std::string setting = {}, std::string watched = {}) {
    if (setting.empty()) setting = printer.path();
    if (watched.empty()) watched = printer.path();
    PtyOptions o;
    o.binary = QUILLMNU_TEST_BINARY;
    o.arguments = std::move(arguments);
    o.environment = faultEnvironment(watched);
    o.environment.push_back({"QUILLMNU_LPT1", setting});
    for (auto& e : extra) o.environment.push_back(e);
    if (!runFiles) runFiles = std::make_unique<ScratchDir>();
    o.stderrPath = runFiles->file("stderr");
    program = std::make_unique<PtyProgram>(std::move(o));
  }

  // The exit status of a program that runs to its end by itself (--send).
  int exitStatus() {
    std::optional<int> status = program->waitExit(20000);
    EXPECT_TRUE(status) << describe(*program);
    if (!status || !WIFEXITED(*status)) return -1;
    return WEXITSTATUS(*status);
  }
  std::string standardError() const { return readFile(runFiles->file("stderr")); }

  void choose(int choice) {
    ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
    program->type(std::to_string(choice) + "\r");
  }

  // Runs the steps; a step whose byte fails must show the error screen, which a key ends.
  void run(const std::vector<Step>& steps, bool failuresShow) {
    std::string expected;
    for (const Step& step : steps) {
      SCOPED_TRACE("choice " + std::to_string(step.choice) + ", byte " +
                   std::to_string(step.failAt));
      const std::string bytes = commandBytes(step.choice);
      choose(step.choice);
      if (step.failAt < bytes.size() && failuresShow) {
        ASSERT_TRUE(program->waitUntil(errorScreenWaiting)) << describe(*program);
        program->type(" ");
        expected += bytes.substr(0, step.failAt);
      } else {
        expected += bytes;
        // Read as each whole command is expected, so that a stray byte shows at its step.
        ASSERT_EQ(printer.readAtLeast(expected.size(), 3000), expected);
        expected.clear();
      }
    }
  }

  void finish() {
    finishThroughEntry38(*program);
    EXPECT_EQ(printer.read(100), "");
  }

  PtyPrinter printer;
  std::unique_ptr<ScratchDir> runFiles;  // the program's standard error
  std::unique_ptr<PtyProgram> program;
};

struct ErrnoCase {
  const char* name;
  int error;  // 0: the write returns 0
  bool fails;
};

class WriteErrno : public PrinterFaultTest, public ::testing::WithParamInterface<ErrnoCase> {};

// The bytes before the failing one arrive, the error screen appears, a key brings the menu
// back and the same command chosen again arrives whole; an interrupted or busy write is tried
// again and the command arrives whole the first time.
TEST_P(WriteErrno, AtEveryByteOfACommand) {
  std::string plan;
  std::vector<Step> steps = everyPosition(GetParam().error, plan);
  start({{"QUILLMNU_FAULT_WRITES", plan}});
  run(steps, GetParam().fails);
  finish();
}

INSTANTIATE_TEST_SUITE_P(
    Device, WriteErrno,
    ::testing::Values(ErrnoCase{"ENOSPC", ENOSPC, true}, ErrnoCase{"EIO", EIO, true},
                      ErrnoCase{"ENODEV", ENODEV, true}, ErrnoCase{"ENXIO", ENXIO, true},
                      ErrnoCase{"WroteNothing", 0, true}, ErrnoCase{"EBADF", EBADF, true},
                      ErrnoCase{"EINVAL", EINVAL, true}, ErrnoCase{"EROFS", EROFS, true},
                      ErrnoCase{"EACCES", EACCES, true}, ErrnoCase{"EPERM", EPERM, true},
                      ErrnoCase{"EBUSY", EBUSY, true}, ErrnoCase{"ETXTBSY", ETXTBSY, true},
                      ErrnoCase{"EPIPE", EPIPE, true}, ErrnoCase{"EINTR", EINTR, false},
                      ErrnoCase{"EAGAIN", EAGAIN, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LpCase {
  const char* name;
  int status;  // the lp status byte read after the failing write
  int error;
};

class LpStatus : public PrinterFaultTest, public ::testing::WithParamInterface<LpCase> {};

// As an lp device, the failure comes from the status lines the driver reads; the program sets
// the device's flags for the run and gives them back as found.
TEST_P(LpStatus, FailsAtEveryByteAndGivesTheFlagsBack) {
  ScratchDir scratch;
  const std::string log = scratch.file("lp-flags");
  std::string plan;
  std::vector<Step> steps = everyPosition(GetParam().error, plan);
  steps.resize(2 * commandBytes(1).size());  // the first command's positions are enough here
  start({{"QUILLMNU_FAULT_WRITES", plan},
         {"QUILLMNU_FAULT_LP", std::to_string(GetParam().status)},
         {"QUILLMNU_FAULT_LP_FLAGS", "0x80"},  // LP_CAREFUL on, LP_ABORT off
         {"QUILLMNU_FAULT_LOG", log}});
  run(steps, true);
  EXPECT_EQ(lastFlags(log), "flags 192") << "both flags on while the program runs";
  finish();
  EXPECT_EQ(lastFlags(log), "flags 128");
}

INSTANTIATE_TEST_SUITE_P(Device, LpStatus,
                         ::testing::Values(LpCase{"PaperOut", 0x38, EIO},
                                           LpCase{"OffLine", 0x08, EIO}, LpCase{"Fault", 0x10, EIO},
                                           LpCase{"NoLineSays", 0x18, EIO},
                                           LpCase{"NoSpace", 0x18, ENOSPC}),
                         [](const auto& info) { return std::string(info.param.name); });

// A handle to a device that has gone never works again, so it is dropped after its failure and
// the next command opens the device anew; any other failure keeps the handle for the run.
TEST_F(PrinterFaultTest, AGoneDeviceIsOpenedAgainForTheNextCommand) {
  struct Case {
    int error;
    int opens;
  } cases[] = {{ENODEV, 2}, {EPIPE, 2}, {ENOSPC, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ScratchDir scratch;
    const std::string log = scratch.file("log");
    start({{"QUILLMNU_FAULT_WRITES", "2:" + std::to_string(c.error)}, {"QUILLMNU_FAULT_LOG", log}});
    run({{7, 1}, {7, 7}, {3, 3}}, true);
    EXPECT_EQ(opensIn(log), c.opens);
    finish();
  }
}

TEST_F(PrinterFaultTest, UnpluggedWhileOpenFailsEveryLaterCommandAndTheProgramGoesOn) {
  start();
  run({{1, 4}}, true);
  printer.unplug();
  for (int choice : {2, 36}) {
    choose(choice);
    ASSERT_TRUE(program->waitUntil(errorScreenWaiting, 2000)) << describe(*program);
    program->type("\r");
  }
  ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
  program->type("38\r");
  std::optional<int> status = program->waitExit(2000);
  ASSERT_TRUE(status) << describe(*program);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  expectTerminalGivenBack(*program);
}

// The printer stops taking bytes in the middle of a command (after the first line's DC2 and CR
// of entry 7). The wait lasts the time-out the command line gave, which is far longer than the
// build's own, and ends in the error screen; once the printer takes bytes again, the command
// chosen again arrives whole, and nothing of the broken one is completed.
TEST_F(PrinterFaultTest, AStalledPrinterFailsAtTheGivenTimeOutAndTheCommandGoesOutWholeAgain) {
  constexpr int kTimeoutMs = 1500;  // the build's is 300 ms
  ScratchDir scratch;
  const std::string release = scratch.file("release");
  start({{"QUILLMNU_FAULT_HOLD", "3"}, {"QUILLMNU_FAULT_RELEASE", release}},
        {"--timeout", std::to_string(kTimeoutMs)});
  ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
  const auto chosen = std::chrono::steady_clock::now();
  program->type("7\r");
  ASSERT_TRUE(program->waitUntil(errorScreenWaiting, 30000)) << describe(*program);
  const auto failed = std::chrono::steady_clock::now();
  EXPECT_GE(failed - chosen, std::chrono::milliseconds(kTimeoutMs - 20))
      << "the wait did not last the time-out given";
  EXPECT_EQ(printer.readAtLeast(2), "\x12\r");

  std::ofstream{release};
  program->type(" ");
  choose(7);
  EXPECT_EQ(printer.readAtLeast(commandBytes(7).size()), commandBytes(7));
  finish();
}

// --send to a printer that stops taking bytes: exit 1 at the time-out given, not before, with
// the entries' bytes before the stall out.
TEST_F(PrinterFaultTest, ASendToAStalledPrinterFailsAtTheGivenTimeOut) {
  constexpr int kTimeoutMs = 1500;
  start({{"QUILLMNU_FAULT_HOLD", "7"}},
        {"--send", "1,7,3", "--timeout", std::to_string(kTimeoutMs)});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(exitStatus(), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kTimeoutMs - 20))
      << "the wait did not last the time-out given";
  EXPECT_EQ(standardError(), "quillmnu: " + printer.path() +
                                 ": Device timeout: the printer did not take a byte within 1.5 s "
                                 "(entry 7)\n");
  EXPECT_EQ(printer.readAtLeast(6), commandBytes(1) + "\x12\r");
  EXPECT_EQ(printer.read(100), "") << "bytes after the stall";
}

// A fatal signal while a command waits on an lp device whose flags the program changed: the
// flags are put back as found although the device is never closed, from the menu and from
// --send alike, and the program ends by that signal.
TEST_F(PrinterFaultTest, AFatalSignalInTheMiddleOfACommandGivesTheLpFlagsBack) {
  const std::vector<std::string> ways[] = {{}, {"--send", "7"}};
  for (const std::vector<std::string>& way : ways) {
    for (int sig : {SIGTERM, SIGQUIT, SIGHUP}) {
      SCOPED_TRACE(std::string(way.empty() ? "menu" : "--send") + ", " + strsignal(sig));
      ScratchDir scratch;
      const std::string log = scratch.file("log");
      std::vector<std::string> arguments = way;
      // Far longer than the test: the command is still waiting when the signal comes.
      arguments.insert(arguments.end(), {"--timeout", "600000"});
      start({{"QUILLMNU_FAULT_HOLD", "3"},
             {"QUILLMNU_FAULT_LP", "0x18"},
             {"QUILLMNU_FAULT_LP_FLAGS", "0x80"},
             {"QUILLMNU_FAULT_LOG", log}},
            arguments);
      if (way.empty()) choose(7);
      ASSERT_TRUE(waitForLogLine(*program, log, "held")) << describe(*program);
      EXPECT_EQ(lastFlags(log), "flags 192") << "both flags on while the command runs";
      program->signal(sig);
      std::optional<int> status = program->waitExit(20000);
      ASSERT_TRUE(status) << describe(*program);
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << *status;
      EXPECT_EQ(lastFlags(log), "flags 128") << "the lp flags were not put back";
      EXPECT_EQ(printer.readAtLeast(2), "\x12\r");
    }
  }
}

struct OpenCase {
  const char* name;
  int error;
  const char* kind;  // the failure it stands for
};

constexpr OpenCase kOpenRefusals[] = {{"EACCES", EACCES, "Permission denied"},
                                      {"EISDIR", EISDIR, "Device unavailable"},
                                      {"EROFS", EROFS, "Permission denied"}};

// The system refuses the opening of a device or a file: the command fails before any byte, with
// "Permission denied" for a refused permission and "Device unavailable" otherwise, and the next
// command tries the opening anew and arrives whole; --send says why in the system's words and
// exits 1.
TEST_F(PrinterFaultTest, AnOpeningRefusedFailsTheCommandAndTheNextTriesAgain) {
  for (const bool asFile : {false, true}) {
    for (const OpenCase& c : kOpenRefusals) {
      SCOPED_TRACE(std::string(asFile ? "file: " : "device ") + c.name);
      ScratchDir files;
      const std::string log = files.file("log");
      const std::string path = asFile ? files.file("out.prn") : printer.path();
      const std::string setting = asFile ? "file:" + path : path;
      auto received = [&](std::size_t count) {
        if (!asFile) return printer.readAtLeast(count);
        waitUntil([&] { return readFile(path).size() >= count; }, 20000,
                  [&] { program->pump(10); });
        return readFile(path);
      };
      const Environment refusal = {{"QUILLMNU_FAULT_OPENS", "1:" + std::to_string(c.error)},
                                   {"QUILLMNU_FAULT_LOG", log}};

      start(refusal, {}, setting, path);
      choose(1);
      ASSERT_TRUE(program->waitUntil(errorScreenWaiting)) << describe(*program);
      EXPECT_EQ(opensIn(log), 0);
      program->type(" ");
      choose(3);
      EXPECT_EQ(received(commandBytes(3).size()), commandBytes(3));
      EXPECT_EQ(opensIn(log), 1);
      finish();

      start(refusal, {"--send", "1"}, setting, path);
      EXPECT_EQ(exitStatus(), 1);
      // The system's words are said unless they only say the failure again.
      const std::string words = std::strerror(c.error);
      EXPECT_EQ(standardError(), "quillmnu: " + setting + ": " + c.kind +
                                     (words == c.kind ? "" : ": " + words) + " (entry 1)\n");
      if (asFile) {
        EXPECT_EQ(readFile(path), commandBytes(3)) << "bytes went out";
      } else {
        EXPECT_EQ(printer.read(100), "") << "bytes went out";
      }
    }
  }
}

// A device the kernel reports busy (another program has it open) is tried again within the
// time-out: busy once, the command goes through; busy past the time-out, it is a Device timeout
// that says another program is sending to it, as a run that holds the device is told.
TEST_F(PrinterFaultTest, ABusyDeviceIsWaitedForWithinTheTimeOut) {
  ScratchDir files;
  const std::string log = files.file("log");
  start({{"QUILLMNU_FAULT_OPENS", "1:" + std::to_string(EBUSY)}, {"QUILLMNU_FAULT_LOG", log}});
  choose(1);
  EXPECT_EQ(printer.readAtLeast(commandBytes(1).size()), commandBytes(1)) << describe(*program);
  EXPECT_EQ(opensIn(log), 1);
  finish();

  std::string alwaysBusy;
  for (int open = 1; open <= 4000; ++open) {
    alwaysBusy += (open > 1 ? "," : "") + std::to_string(open) + ":" + std::to_string(EBUSY);
  }
  start({{"QUILLMNU_FAULT_OPENS", alwaysBusy}}, {"--send", "1"});
  EXPECT_EQ(exitStatus(), 1);
  // The line names the likely holder too.
  EXPECT_EQ(standardError(), "quillmnu: " + printer.path() +
                                 ": Device timeout: another program is sending to it (entry 1); "
                                 "for a USB printer this is often the CUPS usb backend: print "
                                 "through its queue, cups:QUEUE\n");
  EXPECT_EQ(printer.read(100), "") << "bytes went out";
}

// Run as an ordinary user, a refused permission arises for real: a printer device and a file
// that the user may not write fail the command with "Permission denied", and --send says so.
TEST(Permissions, ADeviceOrFileTheUserMayNotWriteIsRefused) {
  PtyPrinter printer;
  ScratchDir scratch;
  const std::string file = scratch.file("theirs.prn");
  std::ofstream{file};
  std::optional<std::pair<uid_t, gid_t>> identity;
  std::string binary = QUILLMNU_TEST_BINARY;
  if (::getuid() == 0) {
    identity = std::pair<uid_t, gid_t>{65534, 65534};  // nobody: root may write anything
    binary = scratch.programForEveryone(binary);
    ASSERT_FALSE(binary.empty());
  }
  ASSERT_EQ(::chmod(printer.path().c_str(), 0400), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  for (const std::string& setting : {printer.path(), "file:" + file}) {
    SCOPED_TRACE(setting);
    PtyOptions menu;
    menu.binary = binary;
    menu.identity = identity;
    menu.environment.push_back({"QUILLMNU_LPT1", setting});
    PtyProgram program(menu);
    ASSERT_TRUE(program.waitUntil(menuWaiting)) << describe(program);
    program.type("1\r");
    ASSERT_TRUE(program.waitUntil(errorScreenWaiting)) << describe(program);
    program.type(" ");
    finishThroughEntry38(program);

    PtyOptions send = menu;
    send.arguments = {"--send", "1"};
    send.stderrPath = scratch.file("stderr");
    PtyProgram sending(send);
    std::optional<int> status = sending.waitExit(20000);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(readFile(scratch.file("stderr")),
              "quillmnu: " + setting + ": Permission denied (entry 1)\n");
  }
  EXPECT_EQ(printer.read(100), "");
  EXPECT_EQ(readFile(file), "");
}

}  // namespace
}  // namespace quill
