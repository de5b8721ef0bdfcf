// The fixtures that stand for network printers and a CUPS server: a raw printer on the loopback
// address taking one job per connection, and a scheduler of the test's own with a raw queue in
// front of it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/cups_server.h"
#include "support/raw_printer.h"

namespace quill {
namespace {

using testing::CupsServer;
using testing::JobState;
using testing::RawPrinter;
using testing::RawPrinterOptions;

// A connected socket to the printer's port, or -1 with errno set.
int connectTo(int port, bool ipv6 = false) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a4{};
  sockaddr_in6 a6{};
  a4.sin_family = AF_INET;
  a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a4.sin_port = htons(static_cast<uint16_t>(port));
  a6.sin6_family = AF_INET6;
  a6.sin6_addr = in6addr_loopback;
  a6.sin6_port = htons(static_cast<uint16_t>(port));
  // Both addresses are filled in above and the flag picks one; each call passes the size of its
  // own structure, as the two differ.
  const int r = ipv6 ? ::connect(fd, reinterpret_cast<sockaddr*>(&a6), sizeof a6)
                     : ::connect(fd, reinterpret_cast<sockaddr*>(&a4), sizeof a4);
  if (r == 0) return fd;
  // close() may overwrite errno, so connect's error is kept across it; the test of a stopped
  // printer reads ECONNREFUSED from there.
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

// One send() call must take the whole string: a short count is a failure, not retried. An empty
// string gives 0 == 0 and succeeds. MSG_NOSIGNAL turns a write to a closed connection into an
// error return, where SIGPIPE would end the test program.
bool sendAll(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Whether the other end closed the connection within waitMs.
bool closedByPrinter(int fd, int waitMs = 3000) {
  // poll() reports 1 for waiting data as well as for a close, so the read decides: 0 is an orderly
  // end, -1 a reset, and a byte means the connection was still in use. A poll that times out
  // returns 0 and gives false.
  pollfd p{fd, POLLIN, 0};
  char byte;
  return ::poll(&p, 1, waitMs) == 1 && ::read(fd, &byte, 1) <= 0;
}

// The 256 values from 0x00 to 0xFF, so NUL, line ends and bytes above 0x7F all show up if a path
// alters them. The counter is an int because a char could never reach 256.
std::string everyByte() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

TEST(RawPrinterTest, EachConnectionIsOneJobInOrder) {
  for (bool ipv6 : {false, true}) {
    RawPrinter printer(RawPrinterOptions{.ipv6 = ipv6});
    // A host without IPv6 loopback passes over that round; for IPv4 the same condition fails the
    // test.
    if (!printer.ok()) {
      EXPECT_TRUE(ipv6) << "no IPv4 loopback listener";
      continue;
    }
    // The empty string expects a connection without data to count as a job. The third one needs
    // its explicit length, since its leading NUL would otherwise end it at once.
    const std::vector<std::string> sent = {"\x1B@\r\n", "", std::string("\x00\x0A\x1B", 3),
                                           everyByte()};
    for (const std::string& bytes : sent) {
      const int fd = connectTo(printer.port(), ipv6);
      ASSERT_GE(fd, 0) << printer.setting() << ": " << std::strerror(errno);
      EXPECT_TRUE(sendAll(fd, bytes));
      ::close(fd);
    }
    // The client's close can return before the printer has read the bytes, so the jobs are
    // compared after this wait.
    ASSERT_TRUE(printer.waitForJobs(sent.size())) << printer.jobs().size() << " jobs";
    EXPECT_EQ(printer.jobs(), sent) << printer.setting();
    EXPECT_EQ(printer.connections(), static_cast<int>(sent.size()));
  }
}

TEST(RawPrinterTest, ClosesAConnectionThatStaysIdle) {
  RawPrinter printer(RawPrinterOptions{.closeIdleAfterMs = 200});
  const int idle = connectTo(printer.port());
  ASSERT_GE(idle, 0);
  EXPECT_TRUE(sendAll(idle, "ab"));
  // The test's end is still open here, so it is the printer that ends the first job, after 200 ms
  // of silence and well inside the 3000 ms waited.
  EXPECT_TRUE(closedByPrinter(idle)) << "still open";
  ::close(idle);
  const int next = connectTo(printer.port());
  ASSERT_GE(next, 0);
  EXPECT_TRUE(sendAll(next, "next"));
  ::close(next);
  ASSERT_TRUE(printer.waitForJobs(2));
  EXPECT_EQ(printer.jobs(), (std::vector<std::string>{"ab", "next"}));
}

TEST(RawPrinterTest, StoppedRefusesAndRestartedTakesTheNextConnection) {
  RawPrinter printer;
  const int open = connectTo(printer.port());
  ASSERT_GE(open, 0);
  EXPECT_TRUE(sendAll(open, "cut"));
  // connect() succeeds once the kernel has queued the connection, perhaps before the printer has
  // accepted it; this wait makes sure stop() meets an accepted one.
  ASSERT_TRUE(printer.waitForConnections(1));
  printer.stop();
  EXPECT_TRUE(closedByPrinter(open)) << "the open connection outlived the stop";
  ::close(open);
  EXPECT_EQ(connectTo(printer.port()), -1);
  EXPECT_EQ(errno, ECONNREFUSED);

  ASSERT_TRUE(printer.start());
  const int fd = connectTo(printer.port());
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_TRUE(sendAll(fd, "whole"));
  ::close(fd);
  ASSERT_TRUE(printer.waitForJobs(2));
  // The job cut by the stop is kept across the restart, ahead of the new one.
  EXPECT_EQ(printer.jobs(), (std::vector<std::string>{"cut", "whole"}));
}

class CupsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asked before ok(), so a host lacking the server skips the test and one where it fails to
    // start reports a failure. Either way the test's body does not run.
    if (cups.missing()) GTEST_SKIP() << cups.why();
    ASSERT_TRUE(cups.ok()) << cups.why();
    ASSERT_TRUE(cups.addRawQueue("q", printer.deviceUri())) << cups.lastOutput();
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "scheduler log:\n%s\n", cups.errorLog().c_str());
  }

  // Declared before the server, so it is built first and destroyed last: the queue's device
  // outlasts the scheduler that sends to it.
  RawPrinter printer;
  CupsServer cups;
};

TEST_F(CupsServerTest, RawQueuePassesEveryByteAsOneJob) {
  const std::string first = everyByte();
  const int id = cups.lp("q", first);
  ASSERT_GT(id, 0) << cups.lastOutput();
  EXPECT_TRUE(cups.waitJobCompleted(id)) << cups.jobState(id);
  const int second = cups.lp("q", "\x1B@\r\n");
  ASSERT_GT(second, id) << cups.lastOutput();
  EXPECT_TRUE(cups.waitJobCompleted(second)) << cups.jobState(second);
  // The scheduler's completed state and the printer's record of the job are separate events, so
  // both are awaited.
  ASSERT_TRUE(printer.waitForJobs(2));
  EXPECT_EQ(printer.jobs(), (std::vector<std::string>{first, "\x1B@\r\n"}));
  const auto jobs = cups.jobs("q");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, id);
  EXPECT_EQ(jobs[1].state, JobState::kCompleted);
}

TEST_F(CupsServerTest, RejectingQueueOrNoQueueFailsLp) {
  ASSERT_TRUE(cups.reject("q")) << cups.lastOutput();
  EXPECT_EQ(cups.lp("q", "refused"), 0);
  // lp gives 0 for either refusal; the message tells a rejecting queue from an unknown one.
  EXPECT_NE(cups.lastOutput().find("not accepting"), std::string::npos) << cups.lastOutput();
  EXPECT_EQ(cups.lp("nosuch", "nowhere"), 0);
  EXPECT_NE(cups.lastOutput().find("does not exist"), std::string::npos) << cups.lastOutput();
  ASSERT_TRUE(cups.accept("q")) << cups.lastOutput();
  const int id = cups.lp("q", "taken");
  ASSERT_GT(id, 0) << cups.lastOutput();
  ASSERT_TRUE(printer.waitForJobs(1));
  EXPECT_EQ(printer.jobs(), std::vector<std::string>{"taken"});
}

TEST_F(CupsServerTest, DisabledQueueHoldsTheJobUntilCanceled) {
  ASSERT_TRUE(cups.disable("q")) << cups.lastOutput();
  const int held = cups.lp("q", "never");
  ASSERT_GT(held, 0) << cups.lastOutput();
  // The job cannot end on a disabled queue, so the 300 ms run out and the state returned is the
  // one it still has.
  EXPECT_EQ(cups.waitJobEnded(held, 300), JobState::kPending);
  EXPECT_EQ(printer.connections(), 0);
  ASSERT_TRUE(cups.cancel(held)) << cups.lastOutput();
  EXPECT_EQ(cups.waitJobEnded(held), JobState::kCanceled);
  ASSERT_TRUE(cups.enable("q")) << cups.lastOutput();
  const int id = cups.lp("q", "later");
  ASSERT_GT(id, 0) << cups.lastOutput();
  EXPECT_TRUE(cups.waitJobCompleted(id)) << cups.jobState(id);
  ASSERT_TRUE(printer.waitForJobs(1));
  // Had the cancel not held, enabling the queue would have released "never" as well.
  EXPECT_EQ(printer.jobs(), std::vector<std::string>{"later"}) << "the canceled job went out";
}

TEST_F(CupsServerTest, StoppedAndStartedAgainKeepsTheQueue) {
  ASSERT_TRUE(cups.stop());
  EXPECT_EQ(cups.lp("q", "nobody there"), 0);
  EXPECT_EQ(cups.jobState(1), JobState::kUnknown);
  // The queue was added once, in SetUp, so the job below gets through just if the restarted
  // scheduler still knows it.
  ASSERT_TRUE(cups.start()) << cups.why();
  // Through the port this time, as a client that names the server by address.
  const auto result = cups.run(
      {"lp", "-h", "127.0.0.1:" + std::to_string(cups.port()), "-d", "q", "-o", "raw"}, "again");
  // lp is given no file name and so prints its standard input, the "again" passed to run().
  EXPECT_EQ(result.status, 0) << result.output;
  ASSERT_TRUE(printer.waitForJobs(1));
  EXPECT_EQ(printer.jobs(), std::vector<std::string>{"again"});
}

}  // namespace
}  // namespace quill
