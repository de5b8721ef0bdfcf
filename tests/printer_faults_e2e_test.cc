// The real program with a printer that fails on cue: a library preloaded into it makes a chosen
// write() to the device fail with a chosen errno, or makes the device pose as a parallel port's
// lp device with chosen status lines. What the printer receives, what the screen shows and how
// the program recovers are read from outside.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/scratch_dir.h"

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

class PrinterFaultTest : public ::testing::Test {
 protected:
  void start(std::vector<std::pair<std::string, std::string>> extra = {}) {
    PtyOptions o;
    o.environment = faultEnvironment(printer.path());
    o.environment.push_back({"QUILLMNU_LPT1", printer.path()});
    for (auto& e : extra) o.environment.push_back(e);
    program = std::make_unique<PtyProgram>(std::move(o));
  }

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

std::string lastFlags(const std::string& log) {
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line)) {
    if (line.starts_with("flags")) last = line;
  }
  return last;
}

int opensIn(const std::string& log) {
  std::ifstream in(log);
  int opens = 0;
  for (std::string line; std::getline(in, line);) opens += line == "open";
  return opens;
}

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

}  // namespace
}  // namespace quill
