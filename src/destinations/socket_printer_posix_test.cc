#include "destinations/socket_printer_posix.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "destinations/printer_port_linux.h"
#include "printer/printer_channel.h"
#include "printer/printer_commands.h"
#include "support/failure_of.h"
#include "support/loopback_listener.h"
#include "support/program_checks.h"

namespace quill {
namespace {

using testing::commandBytes;
using testing::failureOf;
using testing::ListenerOptions;
using testing::LoopbackListener;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 200;

// Every command on a connection of its own, which the printer sees end after the last line end.
TEST(SocketPrinter, EachCommandArrivesWholeOnAConnectionOfItsOwn) {
  for (const bool ipv6 : {false, true}) {
    LoopbackListener listener(ListenerOptions{.ipv6 = ipv6});
    if (!listener.ok()) {
      ADD_FAILURE() << "no loopback listener, IPv6 " << ipv6;
      continue;
    }
    SCOPED_TRACE(listener.setting());
    LinuxPrinterPort port(listener.setting(), kTimeoutMs);
    PrinterChannel channel(port);
    for (const PrinterCommand& command : printerCommands()) {
      SCOPED_TRACE(command.choice());
      sendPrinterCommand(channel, command.choice());
      EXPECT_FALSE(channel.isOpen()) << "the connection outlived its command";
      ASSERT_TRUE(listener.accept());
      const std::string expected = commandBytes(command.choice());
      EXPECT_EQ(listener.read(expected.size()), expected);
      EXPECT_TRUE(listener.closedByPeer()) << "a byte more than the command holds, or no close";
    }
    EXPECT_FALSE(listener.accept(50)) << "a connection without a command";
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
  LoopbackListener listener;
  const std::optional<NetworkPrinterAddress> address =
      parseNetworkPrinter(listener.setting("localhost"));
  ASSERT_TRUE(address);
  for (const PrinterCommand& command : printerCommands()) {
    SCOPED_TRACE(command.choice());
    BackendOpening opening = openSocketPrinter(*address, kTimeoutMs, localhostLookup);
    ASSERT_TRUE(opening.backend) << opening.reason;
    const std::string expected = commandBytes(command.choice());
    for (char byte : expected) {
      ASSERT_EQ(opening.backend->writeByte(static_cast<std::uint8_t>(byte)).outcome,
                WriteResult::Outcome::Accepted);
    }
    EXPECT_EQ(opening.backend->endCommand().outcome, WriteResult::Outcome::Accepted);
    opening.backend.reset();
    ASSERT_TRUE(listener.accept());
    EXPECT_EQ(listener.read(expected.size()), expected);
    EXPECT_TRUE(listener.closedByPeer()) << "a byte more than the command holds, or no close";
  }
  EXPECT_FALSE(listener.accept(50)) << "a connection without a command";
}

TEST(SocketPrinter, RedirectedCharacterDeviceThatHoldsNoByteBack) {
  LoopbackListener listener;
  LinuxPrinterPort port(listener.setting(), kTimeoutMs);
  const std::optional<DeviceHandle> handle = port.open("LPT1").handle;
  ASSERT_TRUE(handle);
  EXPECT_TRUE(port.isCharacterDevice(*handle));
  EXPECT_TRUE(port.isNetworkRedirected(*handle));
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

TEST(SocketPrinter, RefusedConnectionIsUnavailableAndTheNextCommandTriesAgain) {
  LoopbackListener listener(ListenerOptions{.listen = false});
  LinuxPrinterPort port(listener.setting(), kTimeoutMs);
  PrinterChannel channel(port);
  EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 2); }),
            (Failure{68, "Device unavailable"}));
  EXPECT_EQ(port.lastReason(), "Connection refused");
  EXPECT_FALSE(channel.isOpen());

  listener.listen(8);
  sendPrinterCommand(channel, 3);
  ASSERT_TRUE(listener.accept());
  EXPECT_EQ(listener.read(3), "\x0A\r\n");
}

// A listener whose queue is full drops new connection requests unanswered, as a printer that
// is switched off does, so the connect can only end by the time-out.
TEST(SocketPrinter, ConnectionNotTakenInTimeIsUnavailable) {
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
  EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 1); }),
            (Failure{68, "Device unavailable"}));
  const Clock::duration waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kTimeoutMs)) << "gave up before the time-out";
  EXPECT_LT(waited, std::chrono::seconds(5)) << "the time-out was not kept";
  EXPECT_FALSE(channel.isOpen());
  for (int fd : fillers) ::close(fd);
}

// A printer that drops a connection (it closes idle ones, or it was restarted) loses nothing:
// the next command comes on a new connection.
TEST(SocketPrinter, APrinterThatDroppedItsConnectionGetsTheNextCommandWhole) {
  LoopbackListener listener;
  LinuxPrinterPort port(listener.setting(), kTimeoutMs);
  PrinterChannel channel(port);
  sendPrinterCommand(channel, 1);
  ASSERT_TRUE(listener.accept());
  EXPECT_EQ(listener.read(4), "\x1B\x40\r\n");
  listener.closeConnection();
  sendPrinterCommand(channel, 36);
  ASSERT_TRUE(listener.accept());
  EXPECT_EQ(listener.read(10), commandBytes(36));
}

TEST(SocketPrinter, PrinterThatStopsReadingTimesOutAndTheNextCommandGoesOutWholeAnew) {
  LoopbackListener listener(ListenerOptions{.receiveBuffer = 4096});
  LinuxPrinterPort port(listener.setting(), kTimeoutMs);
  PrinterChannel channel(port);
  const std::vector<std::uint8_t> line{0x1B, 0x40};
  Failure failure{0, ""};
  Clock::duration failingLine{};
  int linesOut = 0;
  for (; linesOut < 10'000'000 && failure.code == 0; ++linesOut) {
    const Clock::time_point start = Clock::now();
    try {
      channel.sendLine(line);
    } catch (const Failure& f) {
      failure = f;
      failingLine = Clock::now() - start;
      break;
    }
  }
  EXPECT_EQ(failure, (Failure{24, "Device timeout"}));
  EXPECT_GE(failingLine, std::chrono::milliseconds(kTimeoutMs)) << "gave up before the time-out";
  EXPECT_FALSE(channel.isOpen()) << "a broken command ends its connection";

  // Reading again, the printer finds every line before the failing one, then part of that one.
  ASSERT_TRUE(listener.accept());
  const std::string got = listener.read(std::string::npos, 300);
  std::string whole;
  for (int i = 0; i < linesOut; ++i) whole += "\x1B\x40\r\n";
  ASSERT_GE(got.size(), whole.size());
  EXPECT_TRUE(got.starts_with(whole)) << "a byte lost or out of order";
  EXPECT_LT(got.size() - whole.size(), 4u);
  EXPECT_TRUE(std::string("\x1B\x40\r\n").starts_with(got.substr(whole.size())));

  sendPrinterCommand(channel, 3);
  ASSERT_TRUE(listener.accept());
  EXPECT_EQ(listener.read(3), "\x0A\r\n");
  EXPECT_TRUE(listener.closedByPeer());
}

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

TEST(SocketPrinter, TheNameLookUpCountsAgainstTheTimeOut) {
  const NetworkPrinterAddress printer{"printer.example", "9100", false};
  const Clock::time_point start = Clock::now();
  const BackendOpening silent = openSocketPrinter(printer, kTimeoutMs, silentLookup);
  const Clock::duration waited = Clock::now() - start;
  EXPECT_FALSE(silent.backend);
  EXPECT_EQ(silent.conditions, unsigned{kNotReady}) << "a look-up that never ends is not ready";
  EXPECT_GE(waited, std::chrono::milliseconds(kTimeoutMs));
  EXPECT_LT(waited, std::chrono::milliseconds(1500)) << "waited for the resolver";

  LoopbackListener listener;
  const BackendOpening late = openSocketPrinter(
      {"printer.example", std::to_string(listener.port()), false}, kTimeoutMs, slowLoopbackLookup);
  ASSERT_TRUE(late.backend) << late.reason;
  EXPECT_TRUE(listener.accept());
}

TEST(SocketPrinter, AnUnknownNameIsUnavailableWithTheResolversReason) {
  const BackendOpening unknown = openSocketPrinter(
      {"printer.invalid", "9100", false}, 2000,
      [](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; });
  EXPECT_FALSE(unknown.backend);
  EXPECT_EQ(unknown.conditions, 0u);
  EXPECT_EQ(unknown.reason, ::gai_strerror(EAI_NONAME));
}

}  // namespace
}  // namespace quill
