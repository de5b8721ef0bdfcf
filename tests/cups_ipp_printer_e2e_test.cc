// The real program and a real IPP printer (tests/support/ipp_printer.h): an IPP printer holds
// the job itself, so a job it is printing when the time-out comes is done, never cut off, and a
// job still waiting behind another one then is cancelled. What the printer received is compared
// byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/ipp_printer.h"
#include "support/program_checks.h"
#include "support/wait_until.h"

namespace quill {
namespace {

using namespace quill::testing;
using Clock = std::chrono::steady_clock;

class IppPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!printer_.ok()) {
      if (printer_.missing()) GTEST_SKIP() << printer_.why();
      FAIL() << printer_.why();
    }
  }
  std::vector<std::string> send(const std::string& entries, int timeoutMs) const {
    return {QUILLMNU_TEST_BINARY, "--send=" + entries, "--timeout=" + std::to_string(timeoutMs),
            "--device=" + printer_.uri()};
  }
  // Waits for the printer to have kept `count` documents.
  std::vector<std::string> documents(std::size_t count) const {
    std::vector<std::string> kept;
    waitUntil([&] { return (kept = printer_.documents()).size() >= count; }, 10000, 10);
    return kept;
  }

  IppPrinter printer_;
};

TEST_F(IppPrinterTest, ACommandPrintsWholeAndTheCheckSaysWhatThePrinterIs) {
  const CommandResult sent = printer_.run(send("1,36", 3000));
  EXPECT_EQ(sent.status, 0) << sent.output << printer_.log();
  EXPECT_EQ(documents(2), (std::vector<std::string>{commandBytes(1), commandBytes(36)}));
  const CommandResult checked = printer_.run(
      {QUILLMNU_TEST_BINARY, "--check", "--timeout=3000", "--device=" + printer_.uri()});
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_NE(checked.output.find("kind: IPP printer"), std::string::npos) << checked.output;
  EXPECT_NE(checked.output.find("ready: yes"), std::string::npos) << checked.output;
  std::string tls = printer_.uri();
  tls.replace(0, 3, "ipps");
  const CommandResult overTls =
      printer_.run({QUILLMNU_TEST_BINARY, "--send=2", "--timeout=3000", "--device=" + tls});
  EXPECT_EQ(overTls.status, 0) << overTls.output << printer_.log();
  EXPECT_EQ(documents(3).back(), commandBytes(2));
}

// The printer takes 4 s over each job, the time-out is 1.5 s: the first job is being printed at
// the time-out, and is done, never cancelled; the next command finds the printer busy with it
// until its own time-out, and says so.
TEST_F(IppPrinterTest, AJobBeingPrintedAtTheTimeOutIsDoneAndABusyPrinterATimeOut) {
  printer_.setPrintSeconds(4);
  const Clock::time_point began = Clock::now();
  const CommandResult printing = printer_.run(send("7", 1500));
  EXPECT_EQ(printing.status, 0) << printing.output << printer_.log();
  EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(1500 + 1000 + 500));

  const Clock::time_point next = Clock::now();
  const CommandResult busy = printer_.run(send("8", 1000));
  EXPECT_LT(Clock::now() - next, std::chrono::milliseconds(1000 + 1000 + 500));
  EXPECT_EQ(busy.status, 1) << busy.output;
  EXPECT_NE(busy.output.find("Device timeout"), std::string::npos) << busy.output;
  EXPECT_NE(busy.output.find("busy"), std::string::npos) << busy.output;
  EXPECT_EQ(printer_.log().find("Cancel-Job"), std::string::npos) << printer_.log();
  EXPECT_EQ(documents(1), std::vector<std::string>{commandBytes(7)}) << "cut, lost or doubled";
}

// A printer's name that the resolver never answers for is a time-out within the time-out, in
// words, as the scheduler's look-up of it would have been a wait of minutes.
TEST_F(IppPrinterTest, ALookUpThatNeverAnswersIsATimeOutWithinTheTimeOut) {
  for (const char* action : {"--send=1", "--check"}) {
    SCOPED_TRACE(action);
    const Clock::time_point began = Clock::now();
    const CommandResult result = printer_.run({QUILLMNU_TEST_BINARY, action, "--timeout=1000",
                                               "--device=ipp://printer.invalid:8631/ipp/print"});
    EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(1000 + 700));
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("Device timeout"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("look-up of printer.invalid did not answer within 1 s"),
              std::string::npos)
        << result.output;
  }
}

}  // namespace
}  // namespace quill
