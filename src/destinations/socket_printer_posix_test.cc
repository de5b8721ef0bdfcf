#include "destinations/socket_printer_posix.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "destinations/printer_port_linux.h"
#include "destinations/waits_posix.h"
#include "support/faulty_printer.h"
#include "support/loopback_listener.h"

namespace quill {
namespace {

using testing::FaultyPrinter;
using testing::LoopbackListener;
using testing::NetworkFault;
using Clock = std::chrono::steady_clock;

// Stands for a resolver that does not answer: getaddrinfo would wait out its own retries.
int silentLookup(const char*, const char*, const addrinfo*, addrinfo**) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return EAI_AGAIN;
}

// Stands for a resolver that answers a little late with the loopback address.
int slowLoopbackLookup(const char*, const char* port, const addrinfo* hints, addrinfo** result) {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return ::getaddrinfo("127.0.0.1", port, hints, result);
}

constexpr int kTimeoutMs = 200;

TEST(SocketPrinter, APortThatHoldsNoByteBack) {
  LoopbackListener listener;
  LinuxPrinterPort port(listener.setting(), kTimeoutMs);
  const std::optional<DeviceHandle> handle = port.open("LPT1").handle;
  ASSERT_TRUE(handle);
  EXPECT_TRUE(port.isCharacterDevice(*handle));
  EXPECT_TRUE(port.hasParallelPort(*handle));
  auto noDelay = [&] {
    int on = 0;
    socklen_t size = sizeof on;
    EXPECT_EQ(::getsockopt(*handle, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
    return on != 0;
  };
  ASSERT_FALSE(noDelay());
  port.setRawMode(*handle);
  EXPECT_TRUE(noDelay());
  port.close(*handle);
  ASSERT_TRUE(listener.accept());
  EXPECT_TRUE(listener.closedByPeer()) << "opening or closing sent a byte";
}

// A report goes as long as the printer keeps taking it: its time-out bounds each stall, where a
// menu command's bounds the whole.
TEST(SocketPrinter, AReportsTimeOutBoundsEachStallAndACommandsTheWhole) {
  const NetworkFault slow{.readPauseMs = 5, .readChunk = 4096, .receiveBuffer = 4096};
  const std::vector<std::uint8_t> report(1 << 20, 'x');
  for (CommandPace pace : {CommandPace::Report, CommandPace::Command}) {
    SCOPED_TRACE(pace == CommandPace::Report ? "report" : "command");
    FaultyPrinter printer(slow);
    LinuxPrinterPort port(printer.setting(), kTimeoutMs);
    port.beginCommand("report", pace);
    const std::optional<DeviceHandle> handle = port.open("LPT1").handle;
    ASSERT_TRUE(handle);
    const Clock::time_point start = Clock::now();
    const BlockResult block = port.writeBlock(*handle, report);
    WriteResult end = block.result;
    if (end.outcome == WriteResult::Outcome::Accepted) end = port.endCommand(*handle);
    const Clock::duration took = Clock::now() - start;
    port.close(*handle);
    if (pace == CommandPace::Report) {
      ASSERT_GT(took, std::chrono::milliseconds(kTimeoutMs)) << "the printer was not slow enough";
      EXPECT_EQ(end.outcome, WriteResult::Outcome::Accepted) << end.fault.reason;
      ASSERT_TRUE(printer.waitForJobs(1));
      EXPECT_EQ(printer.jobs()[0].size(), report.size());
    } else {
      EXPECT_EQ(end.outcome, WriteResult::Outcome::DeviceError);
      EXPECT_EQ(end.fault.conditions, unsigned{kNotReady});
      EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs + 500));
    }
  }
}

// A menu command's wait for the printer's close gets what is left of the command's time-out, not a
// time-out of its own: after a slow look-up, a printer that never closes fails the command at
// the one time-out.
TEST(SocketPrinter, ACommandsWaitForTheCloseGetsWhatIsLeftOfItsTimeOut) {
  constexpr int kCommandMs = 2000;
  FaultyPrinter printer(NetworkFault{.closeDelayMs = 20000});
  ASSERT_TRUE(printer.ok());
  const std::string port = printer.setting().substr(printer.setting().rfind(':') + 1);
  const Clock::time_point start = Clock::now();
  const BackendOpening opening = openSocketPrinter(
      {"printer.example", port, false}, kCommandMs,
      [](const char*, const char* port, const addrinfo* hints, addrinfo** result) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        return ::getaddrinfo("127.0.0.1", port, hints, result);
      });
  ASSERT_TRUE(opening.backend) << opening.fault.reason;
  opening.backend->beginCommand(CommandPace::Command);
  const std::uint8_t command[] = {0x1b, '@'};
  ASSERT_EQ(opening.backend->writeBlock(command).result.outcome, WriteResult::Outcome::Accepted);
  const WriteResult end = opening.backend->endCommand();
  const Clock::duration took = Clock::now() - start;
  EXPECT_EQ(end.outcome, WriteResult::Outcome::DeviceError);
  EXPECT_EQ(end.fault.reason, "the printer did not close the connection within 2 s");
  EXPECT_GE(took, std::chrono::milliseconds(kCommandMs));
  // A fresh time-out for the close would end it 1.2 s later.
  EXPECT_LT(took, std::chrono::milliseconds(kCommandMs + 600));
}

// Puts the calling thread on the first processor it may run on.
void onFirstProcessor() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
    return;
  }
}

// A printer that reads the whole report, then talks without end and never closes, has stalled
// as surely as one that stops reading: its talk, drained as fast as it comes, must not hold the
// report's wait past the time-out.
TEST(SocketPrinter, APrinterThatTalksWithoutEndAfterTheReportStillTimesOut) {
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size), 0);
  std::atomic<bool> quiet{false};
  std::thread printer([listening, &quiet] {
    onFirstProcessor();
    const int connection = ::accept(listening, nullptr, nullptr);
    if (connection < 0) return;
    char in[4096];
    while (::recv(connection, in, sizeof in, 0) > 0) {
    }
    // Our end of file came: from here on the printer only talks, as fast as the line takes it.
    const std::string talk(1 << 20, 'S');
    while (!quiet.load() && ::send(connection, talk.data(), talk.size(), MSG_NOSIGNAL) > 0) {
    }
    ::close(connection);
  });
  {
    LinuxPrinterPort port("socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                          kTimeoutMs);
    port.beginCommand("report", CommandPace::Report);
    const std::optional<DeviceHandle> handle = port.open("LPT1").handle;
    ASSERT_TRUE(handle);
    const std::vector<std::uint8_t> report(1000, 'x');
    ASSERT_EQ(port.writeBlock(*handle, report).result.outcome, WriteResult::Outcome::Accepted);
    const Clock::time_point start = Clock::now();
    std::future<WriteResult> end = std::async(std::launch::async, [&] {
      // Drained at the lowest priority, beside the printer on one processor, the talk is always
      // waiting to be read.
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
      onFirstProcessor();
      return port.endCommand(*handle);
    });
    const bool ended = end.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the wait for the close outlived its time-out";
    // Silenced, the printer closes, which ends a wait still going.
    quiet.store(true);
    const WriteResult result = end.get();
    EXPECT_EQ(result.outcome, WriteResult::Outcome::DeviceError);
    EXPECT_EQ(result.fault.conditions, unsigned{kNotReady});
    EXPECT_EQ(result.fault.reason, "the printer did not close the connection within 200 ms");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kTimeoutMs + 1000));
    port.close(*handle);
  }
  printer.join();
  ::close(listening);
}

// A printer that reads a byte of a report and then closes its side has not taken it: its system
// never acknowledged the rest. That is a Device I/O error that says how far the printer got,
// never done. A menu command's few bytes are all acknowledged before such a close, and are done.
TEST(SocketPrinter, APrinterThatClosesWithBytesUnacknowledgedHasNotTakenThem) {
  FaultyPrinter printer(NetworkFault{.halfCloseAfter = 1, .receiveBuffer = 4096});
  ASSERT_TRUE(printer.ok());
  const std::vector<std::uint8_t> report(64 * 1024, 'x');
  LinuxPrinterPort port(printer.setting(), 2000);
  port.beginCommand("report", CommandPace::Report);
  const std::optional<DeviceHandle> handle = port.open("LPT1").handle;
  ASSERT_TRUE(handle);
  const BlockResult block = port.writeBlock(*handle, report);
  ASSERT_EQ(block.taken, report.size()) << block.result.fault.reason;
  const WriteResult end = port.endCommand(*handle);
  port.close(*handle);
  EXPECT_EQ(end.outcome, WriteResult::Outcome::DeviceError);
  EXPECT_EQ(end.fault.conditions, unsigned{kOtherError}) << "Device I/O error";
  EXPECT_EQ(end.fault.reason, "the printer closed the connection early");
  ASSERT_TRUE(end.fault.taken);
  EXPECT_EQ(end.fault.taken->sent, report.size());
  EXPECT_LT(end.fault.taken->acknowledged, report.size());
}

// A command given up, by its time-out, a stop or the program's death, resets its connection:
// the bytes the system still holds for a printer that has stalled are dropped, not sent once it
// reads again, and the fault says how many the printer had acknowledged, which are what it gets.
TEST(SocketPrinter, ACommandGivenUpResetsItsConnectionAndSaysWhatThePrinterAcknowledged) {
  // The printer reads a little, then stalls for several time-outs before it reads on.
  const NetworkFault stalls{.stallAfter = 1000, .stallMs = 1500, .receiveBuffer = 4096};
  // More than the system's buffers hold.
  const std::vector<std::uint8_t> report(16 << 20, 'x');
  struct Case {
    const char* what;
    int timeoutMs;
    bool stop;  // a stop of the writing thread 100 ms into the write
  };
  for (const Case& c : {Case{"time-out", kTimeoutMs, false}, Case{"stop", 30000, true}}) {
    SCOPED_TRACE(c.what);
    FaultyPrinter printer(stalls);
    ASSERT_TRUE(printer.ok());
    LinuxPrinterPort port(printer.setting(), c.timeoutMs);
    port.beginCommand("report", CommandPace::Report);
    const std::optional<DeviceHandle> handle = port.open("LPT1").handle;
    ASSERT_TRUE(handle);
    const Clock::time_point start = Clock::now();
    const ThreadStop stop(
        [&] { return c.stop && Clock::now() - start > std::chrono::milliseconds(100); });
    const BlockResult block = port.writeBlock(*handle, report);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000))
        << "the write outlived its end";
    port.close(*handle);
    ASSERT_NE(block.result.outcome, WriteResult::Outcome::Accepted);
    ASSERT_TRUE(block.result.fault.taken);
    const AcknowledgedBytes taken = *block.result.fault.taken;
    EXPECT_EQ(taken.sent, block.taken);
    EXPECT_LT(block.taken, report.size());
    // Once past its stall, the printer reads what it had acknowledged, and meets the reset.
    ASSERT_TRUE(printer.waitForJobs(1, 10000));
    EXPECT_EQ(printer.resets(), 1);
    EXPECT_GE(printer.jobs()[0].size(), taken.acknowledged);
    EXPECT_LT(printer.jobs()[0].size(), block.taken) << "the dropped bytes were sent on";
  }
}

// The program's end by a signal leaves no bytes to flow on either: its connection lingers for no
// time, so the system's own close of it is a reset.
TEST(SocketPrinter, AProgramKilledMidReportLeavesNothingToPrint) {
  FaultyPrinter printer(NetworkFault{.stallAfter = 1000, .stallMs = 1500, .receiveBuffer = 4096});
  ASSERT_TRUE(printer.ok());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LinuxPrinterPort port(printer.setting(), 30000);
    port.beginCommand("report", CommandPace::Report);
    const std::optional<DeviceHandle> handle = port.open("LPT1").handle;
    const std::vector<std::uint8_t> report(1 << 20, 'x');
    // Said once the first block is the system's, so that the kill comes mid-report.
    port.writeBlock(*handle, std::span(report).first(64 * 1024));
    [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
    port.writeBlock(*handle, report);
    ::_exit(0);
  }
  ::close(ready[1]);
  char r = 0;
  EXPECT_EQ(::read(ready[0], &r, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(printer.waitForJobs(1, 10000));
  EXPECT_EQ(printer.resets(), 1);
  EXPECT_LT(printer.jobs()[0].size(), 64u * 1024) << "the bytes the system held were sent on";
}

TEST(SocketPrinter, TheNameLookUpCountsAgainstTheTimeOut) {
  const NetworkPrinterAddress printer{"printer.example", "9100", false};
  const Clock::time_point start = Clock::now();
  const BackendOpening silent = openSocketPrinter(printer, kTimeoutMs, silentLookup);
  const Clock::duration waited = Clock::now() - start;
  EXPECT_FALSE(silent.backend);
  EXPECT_EQ(silent.fault.conditions, unsigned{kNotReady})
      << "a look-up that never ends is not ready";
  EXPECT_GE(waited, std::chrono::milliseconds(kTimeoutMs));
  EXPECT_LT(waited, std::chrono::milliseconds(1500)) << "waited for the resolver";

  LoopbackListener listener;
  const BackendOpening late = openSocketPrinter(
      {"printer.example", std::to_string(listener.port()), false}, kTimeoutMs, slowLoopbackLookup);
  ASSERT_TRUE(late.backend) << late.fault.reason;
  EXPECT_TRUE(listener.accept());
}

TEST(SocketPrinter, AnUnknownNameIsUnavailableWithTheResolversReason) {
  const BackendOpening unknown = openSocketPrinter(
      {"printer.invalid", "9100", false}, 2000,
      [](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; });
  EXPECT_FALSE(unknown.backend);
  EXPECT_EQ(unknown.fault.conditions, 0u);
  EXPECT_EQ(unknown.fault.reason, ::gai_strerror(EAI_NONAME));
}

}  // namespace
}  // namespace quill
