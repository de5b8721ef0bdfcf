// Network printers as the program uses them, through the printer channel: each command on a
// connection of its own to a loopback printer, with faults, and the failures they give.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include "destinations/socket_printer_posix.h"
#include "printer/printer_channel.h"
#include "printer/printer_commands.h"
#include "support/failure_of.h"
#include "support/faulty_printer.h"
#include "support/loopback_listener.h"
#include "support/printer_bytes.h"
#include "support/raw_printer.h"

namespace quill {
namespace {

using testing::commandBytes;
using testing::failureOf;
using testing::FaultyPrinter;
using testing::ListenerOptions;
using testing::LoopbackListener;
using testing::NetworkFault;
using testing::RawPrinter;
using testing::RawPrinterOptions;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 200;

// Every command on a connection of its own, which the printer sees end after the last line end.
TEST(SocketPrinter, EachCommandArrivesWholeOnAConnectionOfItsOwn) {
  for (const bool ipv6 : {false, true}) {
    RawPrinter printer(RawPrinterOptions{.ipv6 = ipv6});
    if (!printer.ok()) {
      ADD_FAILURE() << "no loopback printer, IPv6 " << ipv6;
      continue;
    }
    SCOPED_TRACE(printer.setting());
    LinuxPrinterPort port(printer.setting(), kTimeoutMs);
    PrinterChannel channel(port);
    std::vector<std::string> expected;
    for (const PrinterCommand& command : printerCommands()) {
      SCOPED_TRACE(command.choice());
      sendPrinterCommand(channel, command.choice());
      EXPECT_FALSE(channel.isOpen()) << "the connection outlived its command";
      expected.push_back(commandBytes(command.choice()));
      // Done means the printer has read the command to its end and closed.
      ASSERT_TRUE(printer.waitForJobs(expected.size()));
    }
    EXPECT_EQ(printer.jobs(), expected);
    EXPECT_EQ(printer.connections(), static_cast<int>(expected.size()));
  }
}

// A resolver that knows one name, localhost, as the IPv4 loopback address: the machine's own
// resolver is never asked.
int localhostLookup(const char* host, const char* port, const addrinfo* hints, addrinfo** result) {
  if (std::string_view(host) != "localhost") return EAI_NONAME;
  addrinfo numeric{};
  if (hints) numeric = *hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  return ::getaddrinfo("127.0.0.1", port, &numeric, result);
}

// A printer reached by name gets every command whole on a connection of its own too.
TEST(SocketPrinter, APrinterReachedByNameGetsEachCommandWhole) {
  RawPrinter printer;
  const std::optional<NetworkPrinterAddress> address =
      parseNetworkPrinter("socket://localhost:" + std::to_string(printer.port()));
  ASSERT_TRUE(address);
  std::vector<std::string> expected;
  for (const PrinterCommand& command : printerCommands()) {
    SCOPED_TRACE(command.choice());
    BackendOpening opening = openSocketPrinter(*address, kTimeoutMs, localhostLookup);
    ASSERT_TRUE(opening.backend) << opening.fault.reason;
    expected.push_back(commandBytes(command.choice()));
    for (char byte : expected.back()) {
      ASSERT_EQ(opening.backend->writeByte(static_cast<std::uint8_t>(byte)).outcome,
                WriteResult::Outcome::Accepted);
    }
    EXPECT_EQ(opening.backend->endCommand().outcome, WriteResult::Outcome::Accepted);
    opening.backend.reset();
    ASSERT_TRUE(printer.waitForJobs(expected.size()));
  }
  EXPECT_EQ(printer.jobs(), expected);
  EXPECT_EQ(printer.connections(), static_cast<int>(expected.size()));
}

TEST(SocketPrinter, RefusedConnectionIsUnavailableAndTheNextCommandTriesAgain) {
  RawPrinter printer;
  printer.stop();
  LinuxPrinterPort port(printer.setting(), kTimeoutMs);
  PrinterChannel channel(port);
  const PrinterFailure failure = failureOf<PrinterFailure>([&] { sendPrinterCommand(channel, 2); });
  EXPECT_EQ(failure, (Failure{68, "Device unavailable"}));
  EXPECT_EQ(failure.fault.reason, "Connection refused");
  EXPECT_EQ(failure.fault.error, ECONNREFUSED);
  EXPECT_FALSE(channel.isOpen());

  ASSERT_TRUE(printer.start());
  sendPrinterCommand(channel, 3);
  ASSERT_TRUE(printer.waitForJobs(1));
  EXPECT_EQ(printer.jobs(), std::vector<std::string>{"\x0A\r\n"});
}

// A listener whose queue is full drops new connection requests unanswered, as a printer that
// is busy or warming up does, so the connect can only end by the time-out.
TEST(SocketPrinter, ConnectionNotTakenInTimeIsATimeout) {
  LoopbackListener listener(ListenerOptions{.backlog = 0});
  std::vector<int> fillers;
  for (bool taken = true; taken && fillers.size() < 16;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd p{fd, POLLOUT, 0};
    taken = ::poll(&p, 1, 200) > 0;
    fillers.push_back(fd);
  }
  ASSERT_LT(fillers.size(), 16u) << "the listener's queue never filled";

  LinuxPrinterPort port(listener.setting(), kTimeoutMs);
  PrinterChannel channel(port);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 1); }), (Failure{24, "Device timeout"}));
  const Clock::duration waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kTimeoutMs)) << "gave up before the time-out";
  EXPECT_LT(waited, std::chrono::seconds(5)) << "the time-out was not kept";
  EXPECT_FALSE(channel.isOpen());
  for (int fd : fillers) ::close(fd);
}

// A printer restarted between two commands loses nothing: the next command comes on a new
// connection.
TEST(SocketPrinter, APrinterRestartedBetweenCommandsGetsTheNextCommandWhole) {
  RawPrinter printer;
  LinuxPrinterPort port(printer.setting(), kTimeoutMs);
  PrinterChannel channel(port);
  sendPrinterCommand(channel, 1);
  ASSERT_TRUE(printer.restart());
  sendPrinterCommand(channel, 36);
  ASSERT_TRUE(printer.waitForJobs(2));
  EXPECT_EQ(printer.jobs(), (std::vector<std::string>{commandBytes(1), commandBytes(36)}));
}

// What the kernel has taken is not yet the printer's: a command is done only when the printer
// closes its side after reading ours. Each fault fails the command with its kind, and the next
// try sends the command whole on a new connection.
TEST(SocketPrinter, AFaultBeforeThePrinterClosesFailsTheCommandAndTheRetryIsWhole) {
  // Long beside the 50 ms of the printer that closes a little late, even on a loaded machine.
  constexpr int kFaultTimeoutMs = 400;
  struct Case {
    const char* what;
    NetworkFault fault;
    Failure failure;  // {0, ""}: done
    const char* reason;
  } cases[] = {
      {"resets after 3 bytes",
       {.resetAfter = 3, .faultyConnections = 1},
       {57, "Device I/O error"},
       "Connection reset by peer"},
      {"never reads",
       {.neverReads = true, .faultyConnections = 1},
       {24, "Device timeout"},
       "the printer did not close the connection within 400 ms"},
      {"closes long after the time-out",
       {.closeDelayMs = 1200, .faultyConnections = 1},
       {24, "Device timeout"},
       "the printer did not close the connection within 400 ms"},
      {"closes a little late", {.closeDelayMs = 50}, {0, ""}, ""},
      {"talks back", {.reply = std::string(100000, 'S')}, {0, ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyPrinter printer(c.fault);
    ASSERT_TRUE(printer.ok());
    LinuxPrinterPort port(printer.setting(), kFaultTimeoutMs);
    PrinterChannel channel(port);
    std::vector<std::string> expected;
    const Clock::time_point start = Clock::now();
    if (c.failure.code != 0) {
      const PrinterFailure failure =
          failureOf<PrinterFailure>([&] { sendPrinterCommand(channel, 36); });
      EXPECT_EQ(failure, c.failure);
      EXPECT_EQ(failure.fault.reason, c.reason);
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "the time-out was not kept";
      EXPECT_FALSE(channel.isOpen()) << "a failed command ends its connection";
      ASSERT_TRUE(printer.waitForJobs(1) || c.fault.neverReads);
      if (c.fault.resetAfter == 3) expected.push_back(commandBytes(36).substr(0, 3));
      if (c.fault.closeDelayMs > 0) expected.push_back(commandBytes(36));
    }
    sendPrinterCommand(channel, 36);
    if (c.fault.neverReads) expected.push_back("");
    expected.push_back(commandBytes(36));
    ASSERT_TRUE(printer.waitForJobs(expected.size()));
    EXPECT_EQ(printer.jobs(), expected);
  }
}

// A printer that closes at once costs a command no noticeable time beyond the printing itself.
TEST(SocketPrinter, APrinterThatClosesAtOnceIsNotWaitedFor) {
  RawPrinter printer;
  LinuxPrinterPort port(printer.setting(), 5000);
  PrinterChannel channel(port);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 20; ++i) sendPrinterCommand(channel, 36);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "a command waited for its time-out";
  // The printer files a job just after its close, which is what the command waited for.
  EXPECT_TRUE(printer.waitForJobs(20));
}

TEST(SocketPrinter, PrinterThatStopsReadingTimesOutAndTheNextCommandGoesOutWholeAnew) {
  LoopbackListener listener(ListenerOptions{.receiveBuffer = 4096});
  LinuxPrinterPort port(listener.setting(), kTimeoutMs);
  PrinterChannel channel(port);
  const std::vector<std::uint8_t> line{0x1B, 0x40};
  PrinterFailure failure{{0, ""}, {}};
  const Clock::time_point start = Clock::now();
  int linesOut = 0;
  for (; linesOut < 10'000'000 && failure.code == 0; ++linesOut) {
    try {
      channel.sendLine(line);
    } catch (const PrinterFailure& f) {
      failure = f;
      break;
    }
  }
  const Clock::duration took = Clock::now() - start;
  EXPECT_EQ(static_cast<const Failure&>(failure), (Failure{24, "Device timeout"}));
  EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs)) << "gave up before the time-out";
  EXPECT_FALSE(channel.isOpen()) << "a broken command ends its connection";
  ASSERT_TRUE(failure.fault.taken);

  // Reading again, the printer finds the lines it had acknowledged, in order, and then the
  // reset: what the system held beyond them was dropped, not sent on behind the failure.
  ASSERT_TRUE(listener.accept());
  const std::string got = listener.read(std::string::npos, 300);
  std::string whole;
  for (int i = 0; i < linesOut; ++i) whole += "\x1B\x40\r\n";
  EXPECT_TRUE(whole.starts_with(got)) << "a byte lost or out of order";
  EXPECT_GE(got.size(), failure.fault.taken->acknowledged);
  EXPECT_LT(got.size(), whole.size()) << "the bytes left with the system were sent on";

  // The printer reads this one to its end and closes, which is what makes it done.
  std::future<void> resent =
      std::async(std::launch::async, [&] { sendPrinterCommand(channel, 3); });
  ASSERT_TRUE(listener.accept());
  EXPECT_EQ(listener.read(3), "\x0A\r\n");
  EXPECT_TRUE(listener.closedByPeer());
  listener.closeConnection();
  resent.get();
}

}  // namespace
}  // namespace quill
