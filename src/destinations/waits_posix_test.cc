#include "destinations/waits_posix.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/emergency_restore.h"
#include "support/script_run.h"

namespace quill {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A stop, once flagged, stays flagged for the process: each test of one runs in a child of its
// own, whose exit status is 0 when every check held, else the number of the first that failed.
int inChild(const std::function<int()>& checks) { return testing::runInChild(checks).status(); }

// Flags a stop as a handler does while a deferral lives.
void flagStop(emergency::StopDeferral&) { emergency::deferStop(SIGTERM); }

Clock::duration timed(const std::function<void()>& action) {
  const Clock::time_point start = Clock::now();
  action();
  return Clock::now() - start;
}

TEST(WaitFor, EndsWhenReadyOrAtTheDeadline) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  Waited waited = Waited::Ready;
  const Clock::duration idle = timed([&] { waited = waitFor(pipe[0], POLLIN, deadlineIn(50)); });
  EXPECT_EQ(waited, Waited::Timeout);
  EXPECT_GE(idle, milliseconds(50));
  EXPECT_EQ(waitFor(-1, 0, deadlineIn(20)), Waited::Timeout) << "a pause";
  ASSERT_EQ(::write(pipe[1], "x", 1), 1);
  EXPECT_LT(timed([&] { waited = waitFor(pipe[0], POLLIN, deadlineIn(5000)); }), milliseconds(500));
  EXPECT_EQ(waited, Waited::Ready);
  ::close(pipe[1]);
  ::close(pipe[0]);
}

// A stop ends every wait at once, a pause included, and a look-up that has not answered; only
// a cancel phase does not hear it, and is held to its own bound instead.
TEST(WaitFor, AStopEndsEveryWaitButACancelPhases) {
  EXPECT_EQ(
      inChild([] {
        emergency::StopDeferral deferral;
        std::thread([&] {
          std::this_thread::sleep_for(milliseconds(50));
          flagStop(deferral);
        }).detach();
        Waited waited = Waited::Ready;
        if (timed([&] { waited = waitFor(-1, 0, deadlineIn(5000)); }) > milliseconds(2000))
          return 1;
        if (waited != Waited::Stop || !stopHeard()) return 2;
        {
          const CancelPhase phase(100);
          if (stopHeard()) return 3;
          const Clock::duration took = timed([&] { waited = waitFor(-1, 0, deadlineIn(5000)); });
          if (waited != Waited::Timeout || took < milliseconds(100) || took > milliseconds(2000)) {
            return 4;
          }
          const CancelPhase inner(5000);
          if (inner.deadline() > phase.deadline()) return 5;
        }
        return stopHeard() ? 0 : 6;
      }),
      0);
}

// A thread's own stop ends its waits, a pause included, once asked for, and stays; the waits of
// another thread at the same time do not hear it, and the program's stop is not flagged.
TEST(WaitFor, AThreadsOwnStopEndsItsWaitsAlone) {
  std::atomic<bool> asked{false};
  Waited other = Waited::Ready;
  std::thread otherThread([&] { other = waitFor(-1, 0, deadlineIn(600)); });
  Waited waited = Waited::Ready;
  Clock::duration took{};
  {
    const ThreadStop stop([&] { return asked.load(); });
    EXPECT_FALSE(stopHeard());
    std::thread asker([&] {
      std::this_thread::sleep_for(milliseconds(50));
      asked.store(true);
    });
    took = timed([&] { waited = waitFor(-1, 0, deadlineIn(5000)); });
    asker.join();
    asked.store(false);
    EXPECT_TRUE(stopHeard()) << "a stop heard once is heard again";
  }
  EXPECT_EQ(waited, Waited::Stop);
  EXPECT_LT(took, milliseconds(2000));
  EXPECT_FALSE(stopHeard()) << "the stop outlived its ThreadStop";
  otherThread.join();
  EXPECT_EQ(other, Waited::Timeout) << "another thread's wait heard the stop";
}

// Stands for a resolver that answers after a while with the loopback address.
int slowLoopback(const char*, const char* port, const addrinfo* hints, addrinfo** result) {
  std::this_thread::sleep_for(milliseconds(100));
  return ::getaddrinfo("127.0.0.1", port, hints, result);
}

int silent(const char*, const char*, const addrinfo*, addrinfo**) {
  std::this_thread::sleep_for(std::chrono::seconds(3));
  return EAI_AGAIN;
}

// A resolver that fails with an error of the system's, which only its own thread's errno holds.
int refusing(const char*, const char*, const addrinfo*, addrinfo**) {
  errno = ECONNREFUSED;
  return EAI_SYSTEM;
}

TEST(LookUpHost, ANameIsLookedUpWithinTheDeadlineAndSaysWhyNot) {
  const HostAddresses found =
      lookUpHost("printer.example", "9100", false, deadlineIn(2000), slowLoopback);
  ASSERT_EQ(found.outcome, HostAddresses::Outcome::Found);
  ASSERT_NE(found.list, nullptr);
  EXPECT_EQ(found.list->ai_family, AF_INET);

  HostAddresses late;
  const Clock::duration took =
      timed([&] { late = lookUpHost("printer.example", "9100", false, deadlineIn(200), silent); });
  EXPECT_EQ(late.outcome, HostAddresses::Outcome::Timeout);
  EXPECT_GE(took, milliseconds(200));
  EXPECT_LT(took, milliseconds(1500)) << "waited for the resolver";

  errno = 0;
  const HostAddresses failed =
      lookUpHost("printer.example", "9100", false, deadlineIn(2000), refusing);
  EXPECT_EQ(failed.outcome, HostAddresses::Outcome::Failed);
  EXPECT_EQ(failed.error, ECONNREFUSED) << "the error of the look-up's own thread";
  EXPECT_EQ(failed.why, std::strerror(ECONNREFUSED));

  const HostAddresses address = lookUpHost("::1", "631", true, deadlineIn(0), silent);
  EXPECT_EQ(address.outcome, HostAddresses::Outcome::Found) << "an address needs no resolver";
  EXPECT_EQ(lookUpHost("not-an-address", "631", true, deadlineIn(1000), slowLoopback).outcome,
            HostAddresses::Outcome::Failed);
}

// After a stop, a look-up gives up at once, unless it is the cancel's: that one goes ahead
// within the cancel's bound, as does an address, which needs no look-up at all.
TEST(LookUpHost, AStopEndsALookUpButNotTheCancels) {
  EXPECT_EQ(inChild([] {
              emergency::StopDeferral deferral;
              flagStop(deferral);
              HostAddresses found;
              const Clock::duration took = timed([&] {
                found = lookUpHost("printer.example", "631", false, deadlineIn(5000), silent);
              });
              if (found.outcome != HostAddresses::Outcome::Stop || took > milliseconds(1000)) {
                return 1;
              }
              if (lookUpHost("127.0.0.1", "631", false, deadlineIn(1000), silent).outcome !=
                  HostAddresses::Outcome::Found) {
                return 2;
              }
              const CancelPhase phase(1000);
              found = lookUpHost("printer.example", "631", false, phase.deadline(), slowLoopback);
              return found.outcome == HostAddresses::Outcome::Found ? 0 : 3;
            }),
            0);
}

// A call that blocks on a descriptor with no deadline of its own ends when the watch cuts the
// descriptor at the deadline, or at a stop; a call that ends in time leaves it as it was.
TEST(DescriptorWatch, CutsABlockedCallAtTheDeadlineOrAStop) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  DescriptorWatch watch;
  char byte = 0;
  watch.arm(pair[0], deadlineIn(5000));
  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  EXPECT_EQ(::recv(pair[0], &byte, 1, 0), 1);
  EXPECT_EQ(watch.disarm(), Waited::Ready) << "the call ended in time";

  watch.arm(pair[0], deadlineIn(100));
  ssize_t got = -1;
  const Clock::duration took = timed([&] { got = ::recv(pair[0], &byte, 1, 0); });
  EXPECT_EQ(got, 0) << "the blocked call ended by the cut";
  EXPECT_GE(took, milliseconds(100));
  EXPECT_LT(took, milliseconds(2000));
  EXPECT_EQ(watch.disarm(), Waited::Timeout);
  ::close(pair[0]);
  ::close(pair[1]);

  EXPECT_EQ(inChild([] {
              int pair[2];
              if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
              emergency::StopDeferral deferral;
              DescriptorWatch watch;
              watch.arm(pair[0], deadlineIn(5000));
              std::thread([&] {
                std::this_thread::sleep_for(milliseconds(50));
                flagStop(deferral);
              }).detach();
              char byte = 0;
              if (::recv(pair[0], &byte, 1, 0) != 0) return 2;
              return watch.disarm() == Waited::Stop ? 0 : 3;
            }),
            0);
}

TEST(DurationWords, OneWordingForEveryTimeOut) {
  const std::pair<int, const char*> cases[] = {
      {1, "1 ms"},     {300, "300 ms"}, {999, "999 ms"}, {1000, "1 s"},
      {1500, "1.5 s"}, {2000, "2 s"},   {1234, "1.2 s"}, {600000, "600 s"},
  };
  for (const auto& [ms, words] : cases) EXPECT_EQ(durationWords(ms), words) << ms;
  EXPECT_EQ(notWithin("did not answer", 2000), "did not answer within 2 s");
}

}  // namespace
}  // namespace quill
