// The real program's --send and --check against schedulers of each test's own that fail in the
// ways real ones do: frozen, forgetting each job once it has ended, refusing the user, stopped
// by a signal sent to the program while its job waits. What is checked is what the user is
// told and what the queue holds afterwards: a command reported done printed once, one reported
// failed never prints later.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cups_server.h"
#include "support/program_checks.h"
#include "support/raw_printer.h"
#include "support/wait_until.h"

namespace quill {
namespace {

using namespace quill::testing;
using Clock = std::chrono::steady_clock;

std::string currentUser() { return ::getpwuid(::getuid())->pw_name; }

class CupsOutcome : public ::testing::Test {
 protected:
  void start(CupsServerOptions options = {}) {
    server_ = std::make_unique<CupsServer>(std::move(options));
    if (!server_->ok()) {
      if (server_->missing()) GTEST_SKIP() << server_->why();
      FAIL() << server_->why();
    }
    ASSERT_TRUE(printer_.ok());
    ASSERT_TRUE(server_->addRawQueue("q", printer_.deviceUri())) << server_->lastOutput();
  }
  std::vector<std::string> program(std::vector<std::string> args) const {
    args.insert(args.begin(), QUILLMNU_TEST_BINARY);
    return args;
  }
  // Waits until the queue holds a job that has not ended (with `sent`, one whose document has
  // arrived: pending); its id, or 0.
  int waitForWaitingJob(const std::string& queue, bool sent = false) const {
    int waiting = 0;
    waitUntil(
        [&] {
          for (const CupsJob& job : server_->jobs(queue)) {
            if (job.state == JobState::kPending ||
                (!sent && (job.state == JobState::kHeld || job.state == JobState::kProcessing))) {
              waiting = job.id;
            }
          }
          return waiting != 0;
        },
        10000);
    return waiting;
  }

  std::unique_ptr<CupsServer> server_;
  RawPrinter printer_;
};

// A scheduler that takes the connection but never answers: the time-out and no more (libcups's
// own waits are cut at the time left), then the reason in words; never "no such queue", never
// "Success". The listing of queues keeps the same bound.
TEST_F(CupsOutcome, AFrozenSchedulerIsATimeOutInWordsWithinTheTimeOut) {
  start();
  ASSERT_TRUE(server_->freeze());
  for (const char* timeout : {"--timeout=2000", "--timeout=100"}) {
    for (const char* action : {"--send=1", "--check", "--list-printers"}) {
      SCOPED_TRACE(std::string(action) + " " + timeout);
      const Clock::time_point began = Clock::now();
      const CommandResult result =
          server_->run(program({action, timeout, "--device=cups:q"}), "", 20000);
      const auto took = Clock::now() - began;
      const bool listing = std::string_view(action) == "--list-printers";
      const int ms = std::string_view(timeout) == "--timeout=100" ? 100 : 2000;
      EXPECT_EQ(result.status, listing ? 0 : 1) << result.output;
      if (!listing) {
        EXPECT_NE(result.output.find("Device timeout"), std::string::npos) << result.output;
      }
      EXPECT_NE(result.output.find(ms == 100 ? "did not answer within 100 ms"
                                             : "did not answer within 2 s"),
                std::string::npos)
          << result.output;
      EXPECT_EQ(result.output.find("no such queue"), std::string::npos) << result.output;
      EXPECT_EQ(result.output.find("Success"), std::string::npos) << result.output;
      EXPECT_LT(took, std::chrono::milliseconds(ms + 200));
    }
  }
  ASSERT_TRUE(server_->thaw());
}

// Frozen while the job waits: the command fails within the time-out and one bounded cancel, and
// says that the job may still print. The next run to the server, a script's retry, cancels it
// first, as it is still waiting, so that the retry never queues a second copy behind it.
TEST_F(CupsOutcome, AJobLeftOnAFrozenSchedulerIsToldOfAndSettledByTheNextRun) {
  start();
  ASSERT_TRUE(server_->disable("q"));
  const Clock::time_point began = Clock::now();
  RunningCommand first = server_->begin(program({"--send=1", "--timeout=1500", "--device=cups:q"}));
  // Frozen once the document is in: a job frozen while it comes stays held, not pending.
  const int waiting = waitForWaitingJob("q", true);
  ASSERT_NE(waiting, 0) << server_->errorLog();
  ASSERT_TRUE(server_->freeze());
  const CommandResult failed = server_->finish(first, 20000);
  const auto took = Clock::now() - began;
  ASSERT_TRUE(server_->thaw());
  EXPECT_LT(took, std::chrono::milliseconds(1500 + 1000 + 500));
  EXPECT_EQ(failed.status, 1) << failed.output;
  EXPECT_NE(failed.output.find("may still print"), std::string::npos) << failed.output;
  EXPECT_NE(failed.output.find("(entry 1)"), std::string::npos) << failed.output;
  EXPECT_EQ(server_->jobState(waiting), JobState::kPending);

  const CommandResult retry =
      server_->run(program({"--send=1", "--timeout=500", "--device=cups:q"}), "", 20000);
  EXPECT_EQ(retry.status, 1) << retry.output << "(the queue is still stopped)";
  EXPECT_EQ(server_->jobState(waiting), JobState::kCanceled) << "left to print:\n" << retry.output;
  ASSERT_TRUE(server_->enable("q"));
  EXPECT_FALSE(printer_.waitForJobs(1, 500)) << "a job reported failed printed";
}

// Frozen while the job waits, with nowhere to record the job for the next command: the message
// says so, why, and how to cancel the job by hand.
TEST_F(CupsOutcome, AJobThatCouldNotBeRecordedIsToldWithTheCommandThatCancelsIt) {
  start();
  ASSERT_TRUE(server_->disable("q"));
  const std::string inTheWay = server_->folder() + "/in-the-way";
  std::ofstream(inTheWay) << "";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string why;
  };
  std::vector<Case> cases = {
      {"a file in the folder's place",
       {{"XDG_STATE_HOME", inTheWay}},
       inTheWay + "/quillmnu: Not a directory"},
      {"no folder named",
       {{"XDG_STATE_HOME", ""}, {"HOME", ""}},
       "neither XDG_STATE_HOME nor HOME names a folder to keep it in"},
  };
  const std::string locked = server_->folder() + "/read-only";
  if (::geteuid() != 0) {  // root writes into a folder whatever its mode
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    cases.push_back({"a read-only folder",
                     {{"XDG_STATE_HOME", locked}},
                     locked + "/quillmnu: Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningCommand run = server_->begin(program({"--send=1", "--timeout=500", "--device=cups:q"}),
                                        false, c.environment);
    const int waiting = waitForWaitingJob("q", true);
    ASSERT_NE(waiting, 0) << server_->errorLog();
    ASSERT_TRUE(server_->freeze());
    const CommandResult failed = server_->finish(run, 20000);
    ASSERT_TRUE(server_->thaw());
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find("job " + std::to_string(waiting) + " may still print"),
              std::string::npos)
        << failed.output;
    EXPECT_NE(failed.output.find("could not be recorded for the next command to cancel (" + c.why +
                                 "): cancel it with 'cancel " + std::to_string(waiting) + "'"),
              std::string::npos)
        << failed.output;
    EXPECT_TRUE(server_->cancel(waiting));
  }
  ::chmod(locked.c_str(), 0700);
}

// Twenty thousand jobs left to settle: a command settles what its time-out allows, keeps the
// rest listed for the next command, and ends within its time-out.
TEST_F(CupsOutcome, SettlingEndsAtTheTimeOutAndKeepsWhatItDidNotReach) {
  start();
  const std::string folder = server_->folder() + "/home/.local/state/quillmnu";
  std::filesystem::create_directories(folder);
  constexpr int kLeft = 20000;
  {
    std::ofstream list(folder + "/unsettled-jobs");
    for (int id = 1; id <= kLeft; ++id) {
      list << 100000 + id << "\t" << server_->server() << ":631\tipp://localhost/printers/q\n";
    }
  }
  const Clock::time_point began = Clock::now();
  const CommandResult result =
      server_->run(program({"--send=1", "--timeout=300", "--device=cups:q"}), "", 20000);
  EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(300 + 500));
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("Device timeout: the jobs earlier commands left were not all "
                               "settled within 300 ms: "),
            std::string::npos)
      << result.output;
  std::ifstream list(folder + "/unsettled-jobs");
  int kept = 0;
  for (std::string line; std::getline(list, line);) ++kept;
  EXPECT_GT(kept, 0) << "more were settled than the time-out allows";
  EXPECT_LT(kept, kLeft) << "none was settled";
  EXPECT_TRUE(server_->jobs("q").empty()) << "a job was made without time to await it";
}

// A scheduler that keeps no job history forgets a job as soon as it has printed: that is done,
// not "Job #N does not exist".
TEST_F(CupsOutcome, AJobForgottenOnceItPrintedIsDone) {
  CupsServerOptions options;
  options.keepJobHistory = false;
  start(options);
  const CommandResult result =
      server_->run(program({"--send=1,7,13", "--timeout=5000", "--device=cups:q"}));
  EXPECT_EQ(result.status, 0) << result.output << server_->errorLog(3000);
  ASSERT_TRUE(printer_.waitForJobs(3)) << server_->errorLog();
  EXPECT_EQ(printer_.jobs(),
            (std::vector<std::string>{commandBytes(1), commandBytes(7), commandBytes(13)}));
}

// A job that vanishes while it waits, its queue deleted or the queue's jobs purged, has not
// printed: that is a failure that says the job is gone, never done. (A scheduler that keeps no
// job history forgets every job as it ends, which is done: above.)
TEST_F(CupsOutcome, AJobThatVanishesUnprintedIsAFailureThatSaysSo) {
  start();
  const struct {
    const char* what;
    std::vector<std::string> command;
    const char* said;
  } cases[] = {
      {"queue deleted", {"/usr/sbin/lpadmin", "-x", "gone"}, "the queue was deleted"},
      {"jobs purged", {"cancel", "-a", "-x", "gone"}, "the queue is stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server_->addRawQueue("gone", printer_.deviceUri())) << server_->lastOutput();
    ASSERT_TRUE(server_->disable("gone"));
    RunningCommand run =
        server_->begin(program({"--send=1", "--timeout=5000", "--device=cups:gone"}));
    const int waiting = waitForWaitingJob("gone", true);
    ASSERT_NE(waiting, 0) << server_->errorLog();
    std::vector<std::string> command = c.command;
    command.insert(command.begin() + 1, {"-h", server_->server()});
    ASSERT_EQ(server_->run(command).status, 0) << server_->lastOutput();
    const CommandResult result = server_->finish(run, 20000);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("job " + std::to_string(waiting) + " is gone: "),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
  }
  EXPECT_FALSE(printer_.waitForJobs(1, 300)) << "a job reported gone printed";
}

// A signal that ends the program while its job is open (held while its document comes) or waits
// in a stopped queue cancels the job first: it never prints later, when the queue is started
// again. The cancel goes out on a fresh connection, whether the scheduler is reached through its
// domain socket or over TCP, as every remote server and ipp:// queue is.
TEST_F(CupsOutcome, ASignalWhileTheJobWaitsCancelsItThenEndsTheProgramByIt) {
  start();
  ASSERT_TRUE(server_->disable("q"));
  const std::string tcp = "127.0.0.1:" + std::to_string(server_->port());
  for (const std::string& reached : {server_->server(), tcp}) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(reached + ", " + ::strsignal(sig));
      const std::size_t before = server_->jobs("q").size();
      RunningCommand run =
          server_->begin(program({"--send=3", "--timeout=30000", "--device=cups:q"}), false,
                         {{"CUPS_SERVER", reached}});
      const int waiting = waitForWaitingJob("q", sig == SIGTERM || sig == SIGINT);
      ASSERT_NE(waiting, 0) << server_->errorLog();
      const Clock::time_point sent = Clock::now();
      run->signal(sig);
      const CommandResult result = server_->finish(run, 10000);
      EXPECT_EQ(result.signal, sig) << result.output;
      EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(1500));
      EXPECT_EQ(server_->jobState(waiting), JobState::kCanceled) << result.output;
      EXPECT_EQ(server_->jobs("q").size(), before + 1);
    }
  }
  ASSERT_TRUE(server_->enable("q"));
  EXPECT_FALSE(printer_.waitForJobs(1, 500)) << "a cancelled job printed";
}

// A stopped queue and one that does not exist: --check and --send name the same failure, and
// the remedy: start the queue, or see which queues there are.
TEST_F(CupsOutcome, AStoppedOrUnknownQueueNamesItsRemedyToCheckAndSend) {
  start();
  ASSERT_TRUE(server_->disable("q"));
  const struct {
    const char* queue;
    const char* failure;
    const char* remedy;
  } cases[] = {
      {"q", "Device timeout: ",
       "; start the queue with cupsenable q (as its administrator), or ask whoever looks after "
       "it\n"},
      {"nosuch", "Device unavailable: no such queue: nosuch",
       "; quillmnu --list-printers shows the queues there are\n"},
  };
  for (const auto& c : cases) {
    for (const char* action : {"--check", "--send=1"}) {
      SCOPED_TRACE(std::string(c.queue) + " " + action);
      const CommandResult result = server_->run(
          program({action, "--timeout=2000", std::string("--device=cups:") + c.queue}), "", 20000);
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_NE(result.output.find("quillmnu: cups:" + std::string(c.queue) + ": " + c.failure),
                std::string::npos)
          << result.output;
      EXPECT_TRUE(result.output.ends_with(c.remedy)) << result.output;
    }
  }
  ASSERT_TRUE(server_->enable("q"));
  EXPECT_FALSE(printer_.waitForJobs(1, 300)) << "the job reported failed printed";
}

// --check asks the server as this user: a queue that takes jobs only from someone else, a
// policy that denies jobs, and a queue set to reject jobs with a reason all say "ready: no"
// with the server's own words.
TEST_F(CupsOutcome, TheCheckSaysWhatTheServerWouldSayToAJob) {
  CupsServerOptions options;
  options.policyLimits =
      "  <Limit Create-Job Print-Job Validate-Job>\n    AuthType Default\n"
      "    Require user nobody\n  </Limit>";
  start();
  const CupsServer& s = *server_;
  ASSERT_TRUE(server_->addRawQueue("someone-only", printer_.deviceUri(), {"-u", "allow:someone"}))
      << s.lastOutput();
  ASSERT_TRUE(server_->addRawQueue("closed", printer_.deviceUri())) << s.lastOutput();
  ASSERT_TRUE(server_->run({"cupsreject", "-h", s.server(), "-r", "toner being replaced", "closed"})
                  .status == 0);
  struct Case {
    const char* queue;
    int status;
    std::string said;
  } cases[] = {
      {"q", 0, "ready: yes"},
      {"someone-only", 1, "does not take jobs from " + currentUser()},
      {"closed", 1, "toner being replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    const CommandResult result = server_->run(
        program({"--check", "--timeout=3000", std::string("--device=cups:") + c.queue}));
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
  }
  EXPECT_TRUE(server_->jobs("q").empty()) << "the check made a job";

  // A policy of a scheduler of its own.
  CupsServer denying(options);
  if (!denying.ok()) GTEST_SKIP() << denying.why();
  ASSERT_TRUE(denying.addRawQueue("q", printer_.deviceUri())) << denying.lastOutput();
  const CommandResult denied =
      denying.run({QUILLMNU_TEST_BINARY, "--check", "--timeout=3000", "--device=cups:q"});
  EXPECT_EQ(denied.status, 1) << denied.output;
  EXPECT_NE(denied.output.find("ready: no"), std::string::npos) << denied.output;
  EXPECT_NE(denied.output.find("Permission denied"), std::string::npos) << denied.output;
  const CommandResult sent =
      denying.run({QUILLMNU_TEST_BINARY, "--send=1", "--timeout=3000", "--device=cups:q"});
  EXPECT_EQ(sent.status, 1) << sent.output;
}

}  // namespace
}  // namespace quill
