// The CUPS backend as the program uses it, through the printer channel, against a real scheduler
// of the test's own (tests/support/cups_server.h), with raw queues in front of a loopback printer
// that keeps each connection as one job.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "destinations/cups_printer_linux.h"
#include "destinations/printer_backend.h"
#include "destinations/printer_port_linux.h"
#include "printer/printer_channel.h"
#include "printer/printer_commands.h"
#include "support/cups_server.h"
#include "support/failure_of.h"
#include "support/printer_bytes.h"
#include "support/raw_printer.h"
#include "support/wait_until.h"

namespace quill {
namespace {

using testing::commandBytes;
using testing::CupsServer;
using testing::failureOf;
using testing::JobState;
using testing::RawPrinter;
using testing::waitUntil;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 3000;

// One scheduler for the suite: libcups reads CUPS_SERVER once per process.
class CupsPrinterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new CupsServer;
    if (!server_->ok()) return;
    for (const auto& [name, value] : server_->environment())
      ::setenv(name.c_str(), value.c_str(), 1);
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->ok()) {
      if (server_->missing()) GTEST_SKIP() << server_->why();
      FAIL() << server_->why();
    }
    ASSERT_TRUE(printer_.ok());
  }

  // Waits until the queue's first job is pending: its document is in, and the command that sent
  // it waits for it to print.
  static void waitForDocument(const std::string& q) {
    waitUntil(
        [&] {
          const std::vector<testing::CupsJob> jobs = server_->jobs(q);
          return !jobs.empty() && jobs[0].state == JobState::kPending;
        },
        5000, 2);
  }

  // A raw queue of this test's own in front of printer_.
  std::string queue(const std::string& name) {
    EXPECT_TRUE(server_->addRawQueue(name, printer_.deviceUri())) << server_->lastOutput();
    return name;
  }

  static CupsServer* server_;
  RawPrinter printer_;
};

CupsServer* CupsPrinterTest::server_ = nullptr;

TEST_F(CupsPrinterTest, EachCommandIsOneRawJobNamedForItsEntry) {
  const std::string q = queue("each");
  LinuxPrinterPort port("cups:" + q, kTimeoutMs);
  PrinterChannel channel(port);
  const int choices[] = {1, 7, 13, 31};
  for (int choice : choices) {
    sendPrinterCommand(channel, choice);
    EXPECT_FALSE(channel.isOpen()) << "the job outlived its command";
  }
  ASSERT_TRUE(printer_.waitForJobs(std::size(choices))) << server_->errorLog();
  const std::vector<std::string> jobs = printer_.jobs();
  ASSERT_EQ(jobs.size(), std::size(choices));
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i], commandBytes(choices[i])) << "entry " << choices[i];
  }
  const std::vector<testing::CupsJob> queued = server_->jobs(q);
  ASSERT_EQ(queued.size(), std::size(choices));
  EXPECT_EQ(queued[0].name, "quillmnu: Initialize/Reset Printer");
  EXPECT_EQ(queued[1].name, "quillmnu: Select 10 CPI");
  EXPECT_EQ(queued[3].name, "quillmnu: Scans Serif Font (LQ)") << "padding kept in the name";
  for (const testing::CupsJob& job : queued) EXPECT_EQ(job.state, JobState::kCompleted) << job.id;
}

TEST_F(CupsPrinterTest, TheDefaultDestinationAndAnIppUriReachTheQueueToo) {
  const std::string q = queue("reached");
  ASSERT_TRUE(server_->setDefault(q)) << server_->lastOutput();
  for (const std::string& setting : {std::string("cups:"), server_->ippUri(q)}) {
    SCOPED_TRACE(setting);
    LinuxPrinterPort port(setting, kTimeoutMs);
    PrinterChannel channel(port);
    try {
      sendPrinterCommand(channel, 6);
    } catch (const PrinterFailure& failure) {
      ADD_FAILURE() << failure.message << ": " << failure.fault.reason;
    }
  }
  ASSERT_TRUE(printer_.waitForJobs(2)) << server_->errorLog();
  EXPECT_EQ(printer_.jobs(), (std::vector<std::string>(2, commandBytes(6))));
}

TEST_F(CupsPrinterTest, NoSuchQueueOrARejectingOneIsUnavailableBeforeAnyByte) {
  const std::string q = queue("rejecting");
  ASSERT_TRUE(server_->reject(q));
  for (const std::string& setting : {"cups:" + q, std::string("cups:nosuchqueue")}) {
    SCOPED_TRACE(setting);
    LinuxPrinterPort port(setting, kTimeoutMs);
    PrinterChannel channel(port);
    const PrinterFailure failure =
        failureOf<PrinterFailure>([&] { sendPrinterCommand(channel, 1); });
    EXPECT_EQ(failure, (Failure{68, "Device unavailable"}));
    EXPECT_FALSE(channel.isOpen());
    EXPECT_FALSE(failure.fault.reason.empty());
  }
  EXPECT_TRUE(server_->jobs(q).empty()) << "a job was made";
  ASSERT_TRUE(server_->accept(q));
}

// A job that cannot print in time is cancelled, so that a command reported failed never prints
// later, when the queue is started again.
TEST_F(CupsPrinterTest, AJobStillWaitingAtTheTimeOutIsCancelled) {
  const std::string q = queue("stopped");
  ASSERT_TRUE(server_->disable(q));
  LinuxPrinterPort port("cups:" + q, 300);
  PrinterChannel channel(port);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 2); }), (Failure{24, "Device timeout"}));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_FALSE(channel.isOpen());
  const std::vector<testing::CupsJob> jobs = server_->jobs(q);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(server_->waitJobEnded(jobs[0].id), JobState::kCanceled);
  ASSERT_TRUE(server_->enable(q));
  EXPECT_FALSE(printer_.waitForJobs(1, 500)) << "the cancelled job printed";
}

TEST_F(CupsPrinterTest, AServerThatStoppedIsUnavailableAndOneStartedAgainTakesTheNextCommand) {
  const std::string q = queue("restarted");
  LinuxPrinterPort port("cups:" + q, kTimeoutMs);
  PrinterChannel channel(port);
  sendPrinterCommand(channel, 4);
  ASSERT_TRUE(server_->stop());
  EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 5); }),
            (Failure{68, "Device unavailable"}));
  ASSERT_TRUE(server_->start()) << server_->why();
  sendPrinterCommand(channel, 36);
  ASSERT_TRUE(printer_.waitForJobs(2)) << server_->errorLog();
  EXPECT_EQ(printer_.jobs(), (std::vector<std::string>{commandBytes(4), commandBytes(36)}));
}

TEST_F(CupsPrinterTest, AUserTheQueueRefusesIsDeniedPermission) {
  const std::string user = ::getpwuid(::getuid())->pw_name;
  ASSERT_TRUE(server_->addRawQueue("private", printer_.deviceUri(), {"-u", "deny:" + user}))
      << server_->lastOutput();
  LinuxPrinterPort port("cups:private", kTimeoutMs);
  PrinterChannel channel(port);
  EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 1); }), (Failure{70, "Permission denied"}));
  EXPECT_FALSE(channel.isOpen());
}

// The scheduler goes away while the program waits for the job to print.
TEST_F(CupsPrinterTest, AConnectionLostDuringTheJobIsAnIoError) {
  const std::string q = queue("lost");
  ASSERT_TRUE(server_->disable(q));
  LinuxPrinterPort port("cups:" + q, 10000);
  PrinterChannel channel(port);
  // Stopped once the job is in: the program waits for it to print then.
  std::thread stopper([&] {
    waitForDocument(q);
    server_->stop();
  });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 1); }), (Failure{57, "Device I/O error"}));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "waited out the time-out";
  stopper.join();
  EXPECT_FALSE(channel.isOpen());
  ASSERT_TRUE(server_->start()) << server_->why();
}

// The scheduler freezes while the job waits: the cancel cannot be made, the failure says that the
// job may still print, and the next command to the server cancels it before anything else, so
// that a retry never queues a second copy behind it.
TEST_F(CupsPrinterTest, AJobTheServerCouldNotCancelIsSettledByTheNextCommand) {
  const std::string q = queue("frozen");
  ASSERT_TRUE(server_->disable(q));
  LinuxPrinterPort port("cups:" + q, 1000);
  PrinterChannel channel(port);
  // Frozen once the document is in: a job frozen while it comes stays held, not pending.
  std::thread freezer([&] {
    waitForDocument(q);
    server_->freeze();
  });
  const Clock::time_point start = Clock::now();
  const PrinterFailure failure = failureOf<PrinterFailure>([&] { sendPrinterCommand(channel, 1); });
  EXPECT_EQ(failure, (Failure{24, "Device timeout"}));
  freezer.join();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000 + 1000 + 300));
  EXPECT_NE(failure.fault.reason.find("may still print"), std::string::npos)
      << failure.fault.reason;
  ASSERT_TRUE(server_->thaw());
  const std::vector<testing::CupsJob> left = server_->jobs(q);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].state, JobState::kPending);

  EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 2); }), (Failure{24, "Device timeout"}));
  const std::vector<testing::CupsJob> after = server_->jobs(q);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].state, JobState::kCanceled) << "the earlier job was left to print";
  EXPECT_EQ(after[1].state, JobState::kCanceled);
  ASSERT_TRUE(server_->enable(q));
  EXPECT_FALSE(printer_.waitForJobs(1, 300)) << "a cancelled job printed";
}

// A report's job that the queue is printing is waited for however long it takes, its message
// passed on meanwhile; a menu command's job still not printed at the time-out is cancelled.
TEST_F(CupsPrinterTest, AReportWaitsForAJobBeingPrintedAndAMenuCommandDoesNot) {
  ASSERT_TRUE(server_->addRawQueue("slow", CupsServer::slowDeviceUri(2))) << server_->lastOutput();
  LinuxPrinterPort port("cups:slow", 800);
  std::vector<std::string> notes;
  port.observeWaits([&](std::string_view message) { notes.emplace_back(message); });
  port.beginCommand("report", CommandPace::Report);
  const OpenResult opened = port.open("LPT1");
  ASSERT_TRUE(opened.handle) << opened.fault.reason;
  const std::vector<std::uint8_t> bytes(200000, 'x');
  const Clock::time_point start = Clock::now();
  const BlockResult block = port.writeBlock(*opened.handle, bytes);
  EXPECT_EQ(block.taken, bytes.size()) << block.result.fault.reason;
  const WriteResult end = port.endCommand(*opened.handle);
  EXPECT_EQ(end.outcome, WriteResult::Outcome::Accepted) << end.fault.reason;
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_NE(std::find(notes.begin(), notes.end(), "printing slowly"), notes.end());
  port.close(*opened.handle);

  LinuxPrinterPort menu("cups:slow", 800);
  PrinterChannel channel(menu);
  const PrinterFailure late = failureOf<PrinterFailure>([&] { sendPrinterCommand(channel, 1); });
  EXPECT_EQ(late, (Failure{24, "Device timeout"}));
  EXPECT_NE(late.fault.reason.find("printing slowly"), std::string::npos) << late.fault.reason;
  const std::vector<testing::CupsJob> jobs = server_->jobs("slow");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].state, JobState::kCompleted);
  EXPECT_EQ(server_->waitJobEnded(jobs[1].id), JobState::kCanceled);
}

// A printer that fails the job says why in its state reasons: the failure follows them, as soon
// as the job is aborted, not at the time-out. (The scheduler clears reasons of the "-report"
// kind when the job ends, so these are errors.)
TEST_F(CupsPrinterTest, AJobAbortedByThePrinterFailsWithItsReasons) {
  const std::pair<const char*, Failure> cases[] = {
      {"media-empty-error", {27, "Out of paper"}},
      {"timed-out-error", {24, "Device timeout"}},
      {"cover-open-error", {25, "Device fault"}},
  };
  int n = 0;
  for (const auto& [reasons, failure] : cases) {
    SCOPED_TRACE(reasons);
    const std::string q = "failing" + std::to_string(++n);
    ASSERT_TRUE(server_->addRawQueue(q, CupsServer::failingDeviceUri(reasons),
                                     {"-o", "printer-error-policy=abort-job"}))
        << server_->lastOutput();
    LinuxPrinterPort port("cups:" + q, kTimeoutMs);
    PrinterChannel channel(port);
    const PrinterFailure failed =
        failureOf<PrinterFailure>([&] { sendPrinterCommand(channel, 1); });
    EXPECT_EQ(failed, failure) << server_->errorLog();
    EXPECT_NE(failed.fault.reason.find(reasons), std::string::npos) << failed.fault.reason;
    EXPECT_NE(failed.fault.reason.find(" was aborted: "), std::string::npos) << failed.fault.reason;
    const std::vector<testing::CupsJob> jobs = server_->jobs(q);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, JobState::kAborted);
  }
}

// The check of a queue says what the scheduler says of it, and sends nothing.
TEST_F(CupsPrinterTest, ACheckTellsAReadyQueueFromOneThatWouldFail) {
  const std::string ready = queue("looked-at");
  const std::string rejecting = queue("looked-at-rejecting");
  const std::string stopped = queue("looked-at-stopped");
  ASSERT_TRUE(server_->reject(rejecting));
  ASSERT_TRUE(server_->disable(stopped));
  struct Case {
    std::string setting;
    bool ready;
    unsigned conditions;
    std::string fact;
  } cases[] = {
      {"cups:" + ready, true, 0, "accepting jobs: yes"},
      {server_->ippUri(ready), true, 0, "state: idle"},
      {"cups:" + rejecting, false, 0, "accepting jobs: no"},
      {"cups:" + stopped, false, kNotReady, "state: stopped"},
      {"cups:nosuchqueue", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const DestinationCheck check = checkDestination(c.setting, kTimeoutMs);
    EXPECT_EQ(check.ready, c.ready) << check.fault.reason;
    EXPECT_EQ(check.fault.conditions, c.conditions);
    std::string facts;
    for (const auto& [what, value] : check.facts) facts += what + ": " + value + "\n";
    EXPECT_NE(facts.find(c.fact), std::string::npos) << facts;
    EXPECT_EQ(check.ready, check.fault.reason.empty()) << check.fault.reason;
  }
  EXPECT_TRUE(server_->jobs(ready).empty()) << "the check made a job";
  EXPECT_FALSE(printer_.waitForJobs(1, 100));
}

// An HTTP server on 127.0.0.1 that wants a password for everything and never takes one: it
// keeps every request it gets, headers and IPP body, for the test to read.
class PasswordWanted {
 public:
  PasswordWanted() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) == 0 &&
        ::listen(listener_, 8) == 0) {
      port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~PasswordWanted() {
    done_ = true;
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!done_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // One request a connection: its headers, then the body that its Content-Length gives.
      std::string request;
      for (;;) {
        const std::size_t headersEnd = request.find("\r\n\r\n");
        if (headersEnd != std::string::npos) {
          const std::size_t length = request.find("Content-Length: ");
          const std::size_t body =
              length == std::string::npos ? 0 : std::atoi(request.c_str() + length + 16);
          if (request.size() >= headersEnd + 4 + body) break;
        }
        pollfd in{c, POLLIN, 0};
        char buffer[4096];
        if (::poll(&in, 1, 2000) != 1) break;
        const ssize_t n = ::read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_ += request;
      }
      const std::string answer =
          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"printer\"\r\n"
          "Content-Length: 0\r\nConnection: close\r\n\r\n";
      [[maybe_unused]] ssize_t n = ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

std::string base64(const std::string& text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const std::uint32_t n =
        static_cast<std::uint8_t>(text[i]) << 16 |
        (i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) << 8 : 0) |
        (i + 2 < text.size() ? static_cast<std::uint8_t>(text[i + 2]) : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < text.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < text.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// The password of an address goes only to the server that asks for it, in its Authorization
// header, whole, whatever it holds unencoded ('/', '?', '#', '@' do not split it; a %XX is the
// byte it stands for); never into an attribute, never into a message.
TEST(CupsCredentials, APasswordIsGivenOnlyWhenAskedAndNeverInAnAttribute) {
  const struct {
    const char* written;
    const char* password;
  } passwords[] = {
      {"s3cr3t-word", "s3cr3t-word"},
      {"s3c?r/e#t@word", "s3c?r/e#t@word"},
      {"s3cr3t%2Fword", "s3cr3t/word"},
  };
  for (const auto& p : passwords) {
    SCOPED_TRACE(p.written);
    PasswordWanted server;
    const std::string where = "127.0.0.1:" + std::to_string(server.port()) + "/printers/x";
    const std::string setting = "ipp://alice:" + std::string(p.written) + "@" + where;
    LinuxPrinterPort port(setting, kTimeoutMs);
    PrinterChannel channel(port);
    const PrinterFailure failure =
        failureOf<PrinterFailure>([&] { sendPrinterCommand(channel, 1); });
    EXPECT_EQ(failure, (Failure{70, "Permission denied"}));
    EXPECT_EQ(failure.fault.reason.find("s3c"), std::string::npos) << failure.fault.reason;
    const std::string got = server.received();
    EXPECT_NE(got.find("Authorization: Basic " + base64("alice:" + std::string(p.password))),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("ipp://" + where), std::string::npos) << "no printer-uri:\n" << got;
    EXPECT_NE(got.find("alice"), std::string::npos) << "not as the address's user:\n" << got;
    EXPECT_EQ(got.find("s3c"), std::string::npos) << got;
    const DestinationCheck check = checkDestination(setting, kTimeoutMs);
    EXPECT_FALSE(check.ready);
    EXPECT_EQ(check.fault.conditions, kWriteProtected) << check.fault.reason;
    for (const auto& [what, value] : check.facts) EXPECT_EQ(value.find("s3c"), std::string::npos);
  }
}

}  // namespace
}  // namespace quill
