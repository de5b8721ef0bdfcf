// The real program printing through a CUPS queue of the test's own scheduler: each entry chosen
// is one raw job, a queue that cannot take it shows the printer error screen, and libcups is
// only ever loaded by a run that names a CUPS destination.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "support/cups_server.h"
#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/pty_printer.h"
#include "support/raw_printer.h"
#include "support/wait_until.h"

namespace quill {
namespace {

using namespace quill::testing;

class CupsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.ok()) {
      if (server.missing()) GTEST_SKIP() << server.why();
      FAIL() << server.why();
    }
    ASSERT_TRUE(server.addRawQueue("epson", printer.deviceUri())) << server.lastOutput();
  }
  void start(const std::string& setting,
             std::vector<std::pair<std::string, std::string>> extra = {},
             const std::string& binary = QUILLMNU_TEST_BINARY) {
    PtyOptions o;
    o.binary = binary;
    o.environment = server.environment();
    o.environment.push_back({"QUILLMNU_LPT1", setting});
    for (auto& e : extra) o.environment.push_back(e);
    program = std::make_unique<PtyProgram>(std::move(o));
    ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
  }
  void choose(int entry) { program->type(std::to_string(entry) + "\r"); }
  bool libcupsLoaded() const {
    std::ifstream maps("/proc/" + std::to_string(program->pid()) + "/maps");
    for (std::string line; std::getline(maps, line);) {
      if (line.find("libcups.so") != std::string::npos) return true;
    }
    return false;
  }

  CupsServer server;
  RawPrinter printer;
  std::unique_ptr<PtyProgram> program;
};

TEST_F(CupsProgramTest, EachEntryChosenIsOneJobAndLibcupsComesOnlyWithIt) {
  start("cups:epson");
  EXPECT_FALSE(libcupsLoaded()) << "loaded before any command";
  const int entries[] = {1, 36, 20};
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    choose(entries[i]);
    ASSERT_TRUE(printer.waitForJobs(i + 1)) << server.errorLog();
    ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
  }
  EXPECT_TRUE(libcupsLoaded());
  EXPECT_EQ(printer.jobs(),
            (std::vector<std::string>{commandBytes(1), commandBytes(36), commandBytes(20)}));
  finishThroughEntry38(*program);
}

TEST_F(CupsProgramTest, ADeviceRunNeverLoadsLibcups) {
  PtyPrinter device;
  start(device.path());
  choose(3);
  EXPECT_EQ(device.readAtLeast(3), "\x0A\r\n");
  ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
  EXPECT_FALSE(libcupsLoaded());
  finishThroughEntry38(*program);
}

// Whatever keeps the job from the queue, the error screen shows, a key brings the menu back, and
// the next command, once the queue takes jobs again, goes out whole.
TEST_F(CupsProgramTest, AQueueThatCannotTakeTheJobShowsTheErrorScreen) {
  struct Case {
    const char* name;
    std::string setting;
    std::vector<std::pair<std::string, std::string>> environment;
  } cases[] = {
      {"rejecting", "cups:epson", {}},
      {"no such queue", "cups:nosuchqueue", {}},
      {"no libcups", "cups:epson", faultEnvironment("/nonexistent")},
  };
  cases[2].environment.push_back({"QUILLMNU_FAULT_NO_CUPS", "1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool rejecting = std::string(c.name) == "rejecting";
    if (rejecting) {
      ASSERT_TRUE(server.reject("epson"));
    }
    start(c.setting, c.environment);
    choose(7);
    ASSERT_TRUE(program->waitUntil(errorScreenWaiting)) << describe(*program);
    program->type(" ");
    ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
    if (rejecting) {
      ASSERT_TRUE(server.accept("epson"));
      choose(8);
      ASSERT_TRUE(printer.waitForJobs(1)) << server.errorLog();
      EXPECT_EQ(printer.jobs(), std::vector<std::string>{commandBytes(8)});
      ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
    }
    finishThroughEntry38(*program);
  }
  EXPECT_EQ(printer.jobs().size(), 1u);
}

// A signal that ends the program while the chosen entry's job waits in a stopped queue cancels
// the job first, then ends the program by that signal, the terminal given back. Ctrl-Break
// (SIGINT) is the menu's own break and ends nothing while a job is awaited: the job is
// followed to its outcome as always, and the break is the prompt's to take.
TEST_F(CupsProgramTest, ASignalThatEndsTheMenuCancelsTheJobItWaitsFor) {
  ASSERT_TRUE(server.disable("epson"));
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(::strsignal(sig));
    start("cups:epson", {}, QUILLMNU_SLOW_BINARY);  // a 3 s time-out
    const std::size_t before = server.jobs("epson").size();
    choose(5);
    int waiting = 0;
    waitUntil(
        [&] {
          const std::vector<CupsJob> jobs = server.jobs("epson");
          if (jobs.size() > before) waiting = jobs.back().id;
          return waiting != 0;
        },
        4000, 2);
    ASSERT_NE(waiting, 0) << server.errorLog();
    program->signal(sig);
    if (sig == SIGINT) {
      ASSERT_TRUE(program->waitUntil(errorScreenWaiting, 8000)) << describe(*program);
      EXPECT_EQ(server.jobState(waiting), JobState::kCanceled) << "cancelled at the time-out";
      program->signal(SIGTERM);
    }
    const std::optional<int> status = program->waitExit(3000);
    ASSERT_TRUE(status) << describe(*program);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == (sig == SIGINT ? SIGTERM : sig))
        << *status;
    EXPECT_EQ(server.jobState(waiting), JobState::kCanceled);
    expectTerminalGivenBack(*program);
  }
  ASSERT_TRUE(server.enable("epson"));
  EXPECT_FALSE(printer.waitForJobs(1, 500)) << "a job printed after its program ended";
}

}  // namespace
}  // namespace quill
