/*
 * Runs the Linux printer port against real kernel objects: null and full devices, a
 * pseudo-terminal, a scratch file and loopback TCP listeners. Pure tables check the choice of
 * setting, the parsing of network addresses and the mapping of errno and status to a report. The
 * device tests mostly go through a PrinterChannel, which opens the port at the first command and
 * turns its reports into Failure codes. The test then reads the far end and compares the bytes
 * with those built from the command table. One thread plays both sides, so whatever is sent before
 * the far end reads has to fit in the kernel's buffers.
 */
#include "platform/printer_port_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "printer/printer_channel.h"
#include "printer/printer_commands.h"
#include "support/failure_of.h"
#include "support/loopback_listener.h"
#include "support/scratch_dir.h"

namespace quill {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = PrinterDeviceKind;
using testing::ListenerOptions;
using testing::LoopbackListener;
using Clock = std::chrono::steady_clock;

// Short enough to keep the time-out tests quick. Those tests also use it as a lower bound: the
// failing call has to last at least this long.
constexpr int kTimeoutMs = 200;

using testing::failureOf;

// The wire bytes of every command, 1 to 37, in order.
Bytes allCommandBytes() {
  Bytes bytes;
  for (const PrinterCommand& command : printerCommands()) {
    for (const PrinterLine& line : command.lines()) {
      bytes.insert(bytes.end(), line.bytes().begin(), line.bytes().end());
      bytes.insert(bytes.end(), {0x0D, 0x0A});
    }
  }
  return bytes;
}

// Sends in table order, the order in which allCommandBytes() lays the bytes out, so the two can be
// compared as one run. A Failure thrown by a command leaves the loop and fails the test.
void sendAllCommands(PrinterChannel& channel) {
  for (const PrinterCommand& command : printerCommands()) {
    sendPrinterCommand(channel, command.choice());
  }
}

// A pseudo-terminal standing for a serial printer: the test reads what the printer got from the
// master side and keeps a slave descriptor to look at the line's settings.
class Pty {
 public:
  Pty() {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_NONBLOCK is what
    // lets drain() end: on an empty master a blocking read would wait forever.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The slave can be opened only after grantpt and unlockpt. A constructor cannot use a fatal
    // assertion, so the failure is recorded and slave_ stays -1, which the destructor skips.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pty: " << errno;
      return;
    }
    path_ = ::ptsname(master_);
    // Held open for the life of the object. Without it, the port's close would be the last one on
    // the slave, and reads on the master would then fail with EIO; settings() also needs it after
    // the port has closed its own handle.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  const std::string& path() const { return path_; }
  termios settings() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  // Reads until `count` bytes have come or nothing more comes for quietMs.
  Bytes read(std::size_t count, int quietMs = 1000) const {
    Bytes bytes;
    std::uint8_t buffer[4096];
    // quietMs limits each wait, not the whole read. One read may take more than is still missing,
    // so the result can be longer than `count`; a comparison with the expected bytes then shows
    // the surplus.
    while (bytes.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, quietMs) <= 0) break;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
  }
  // Reads whatever is waiting.
  void drain() const {
    std::uint8_t buffer[4096];
    // Ends when the non-blocking master has nothing left and read returns -1.
    while (::read(master_, buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

TEST(Lpt1DevicePath, EnvironmentWinsWhenSetAndNotEmpty) {
  struct Case {
    const char* environment;
    std::string path;
  };
  // Null and empty both fall back to the build's default. The last row holds characters a shell
  // would expand and has to come back unchanged.
  const Case cases[] = {
      {nullptr, "/dev/lp0"},
      {"", "/dev/lp0"},
      {"/dev/usb/lp0", "/dev/usb/lp0"},
      {"~/$HOME/`lp`", "~/$HOME/`lp`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lpt1DevicePath(c.environment, "/dev/lp0"), c.path)
        << (c.environment ? c.environment : "unset");
  }
}

TEST(LinuxWriteReport, ErrnoKindAndStatusGiveTheDeviceReport) {
  // Status bytes: paper end 0x20, select 0x10, nError 0x08 (high = no fault).
  constexpr int kHealthy = 0x18;
  // Select is low here while nError stays high: not ready, but no fault.
  constexpr int kOffline = 0x08;
  // Select is high and nError low: a fault on a printer that is on line.
  constexpr int kFault = 0x10;
  // 0x20 + 0x10 + 0x08: paper end alone, since select and nError are both in their healthy state.
  constexpr int kPaperEnd = 0x38;
  using R = WriteResult;
  struct Case {
    int error;
    Kind kind;
    int status;
    WriteResult report;
  };
  // For EIO and the time-out, the status bits decide when they show trouble: 0x20 has paper end
  // set with select and nError low, so it gives three conditions at once. A healthy or absent
  // status falls back to the error itself, not ready for a time-out. ENOSPC means out of paper
  // even with a healthy status. The kind matters too: EIO is an unrecognised unit on a terminal
  // but an other error elsewhere, and ECONNRESET is an unrecognised unit only on a network
  // printer.
  const Case cases[] = {
      {ENOSPC, Kind::Other, kNoPrinterStatus, R::deviceError(kPaperOut)},
      {ENOSPC, Kind::Lp, kHealthy, R::deviceError(kPaperOut)},
      {EIO, Kind::Lp, kPaperEnd, R::deviceError(kPaperOut)},
      {EIO, Kind::Lp, kFault, R::deviceError(kWriteFault)},
      {EIO, Kind::UsbLp, kOffline, R::deviceError(kNotReady)},
      {EIO, Kind::Lp, 0x20, R::deviceError(kPaperOut | kWriteFault | kNotReady)},
      {EIO, Kind::Lp, kHealthy, R::deviceError(kOtherError)},
      {EIO, Kind::UsbLp, kNoPrinterStatus, R::deviceError(kOtherError)},
      {kWriteTimedOut, Kind::UsbLp, kPaperEnd, R::deviceError(kPaperOut)},
      {kWriteTimedOut, Kind::Lp, kFault, R::deviceError(kWriteFault)},
      {kWriteTimedOut, Kind::Lp, kHealthy, R::deviceError(kNotReady)},
      {kWriteTimedOut, Kind::Lp, kNoPrinterStatus, R::deviceError(kNotReady)},
      {kWriteTimedOut, Kind::Terminal, kNoPrinterStatus, R::deviceError(kNotReady)},
      {kWriteTimedOut, Kind::Other, kNoPrinterStatus, R::deviceError(kNotReady)},
      {EIO, Kind::Terminal, kNoPrinterStatus, R::deviceError(kUnitNotRecognised)},
      {EIO, Kind::Other, kNoPrinterStatus, R::deviceError(kOtherError)},
      {ENODEV, Kind::UsbLp, kNoPrinterStatus, R::deviceError(kUnitNotRecognised)},
      {ENXIO, Kind::Terminal, kNoPrinterStatus, R::deviceError(kUnitNotRecognised)},
      {EBADF, Kind::Lp, kNoPrinterStatus, R::refused()},
      {EINVAL, Kind::Other, kNoPrinterStatus, R::refused()},
      {0, Kind::Terminal, kNoPrinterStatus, R::refused()},
      {EROFS, Kind::Other, kNoPrinterStatus, R::deviceError(kWriteProtected)},
      {EACCES, Kind::Lp, kNoPrinterStatus, R::deviceError(kWriteProtected)},
      {EPERM, Kind::Other, kNoPrinterStatus, R::deviceError(kWriteProtected)},
      {EBUSY, Kind::Lp, kNoPrinterStatus, R::deviceError(kSharingViolation)},
      {ETXTBSY, Kind::Other, kNoPrinterStatus, R::deviceError(kSharingViolation)},
      {EPIPE, Kind::Other, kNoPrinterStatus, R::deviceError(kOtherError)},
      {EFAULT, Kind::Lp, kNoPrinterStatus, R::deviceError(kOtherError)},
      {ECONNRESET, Kind::Network, kNoPrinterStatus, R::deviceError(kUnitNotRecognised)},
      {EPIPE, Kind::Network, kNoPrinterStatus, R::deviceError(kUnitNotRecognised)},
      {ENOTCONN, Kind::Network, kNoPrinterStatus, R::deviceError(kUnitNotRecognised)},
      {ETIMEDOUT, Kind::Network, kNoPrinterStatus, R::deviceError(kNotReady)},
      {kWriteTimedOut, Kind::Network, kNoPrinterStatus, R::deviceError(kNotReady)},
      {EIO, Kind::Network, kNoPrinterStatus, R::deviceError(kOtherError)},
      {EHOSTUNREACH, Kind::Network, kNoPrinterStatus, R::deviceError(kOtherError)},
      {EBADF, Kind::Network, kNoPrinterStatus, R::refused()},
      {ECONNRESET, Kind::Other, kNoPrinterStatus, R::deviceError(kOtherError)},
      {ETIMEDOUT, Kind::Terminal, kNoPrinterStatus, R::deviceError(kOtherError)},
  };
  for (const Case& c : cases) {
    const WriteResult got = linuxWriteReport(c.error, c.kind, c.status);
    // Outcome and conditions are compared apart, so a failure tells which half is wrong. The kind
    // prints as its position in the enum, from Lp as 0 to Network as 4.
    EXPECT_EQ(got.outcome, c.report.outcome) << "errno " << c.error << ", kind " << int(c.kind);
    EXPECT_EQ(got.conditions, c.report.conditions)
        << "errno " << c.error << ", kind " << int(c.kind) << ", status " << c.status;
  }
}

TEST(LinuxPrinterPort, OnlyLpt1NamesTheDevice) {
  LinuxPrinterPort port("/dev/null", kTimeoutMs);
  EXPECT_EQ(port.open("LPT2"), std::nullopt);
  EXPECT_EQ(port.open("PRN"), std::nullopt);
  // Comes after the two refused names on purpose: the port gives one handle at a time, so a
  // refused name must not use it up.
  const std::optional<DeviceHandle> handle = port.open("LPT1");
  ASSERT_TRUE(handle);
  EXPECT_TRUE(port.isCharacterDevice(*handle));
  EXPECT_FALSE(port.isNetworkRedirected(*handle));
  EXPECT_TRUE(port.hasParallelPort(*handle));
  port.close(*handle);
}

TEST(LinuxPrinterPort, TakesOverSigpipeAndGivesItBack) {
  LinuxPrinterPort port("/dev/null", kTimeoutMs);
  auto disposition = [] {
    // With a null new action, sigaction only reports the current disposition and changes nothing.
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    return action.sa_handler;
  };
  // The disposition belongs to the whole process. Had the test started with SIGPIPE already
  // ignored, the checks below could not tell a take-over from no change.
  ASSERT_EQ(disposition(), SIG_DFL);
  port.takeOverCriticalErrors();
  EXPECT_EQ(disposition(), SIG_IGN);
  port.restoreCriticalErrors();
  EXPECT_EQ(disposition(), SIG_DFL);
}

// The line discipline of a fresh pty turns LF into CR LF; raw mode must stop that, and the
// line's settings are as found once the channel closes.
TEST(LinuxPrinterPort, PtyPrinterGetsEveryCommandUnchanged) {
  Pty pty;
  // Without output processing at the start, the bytes would arrive unchanged even if raw mode were
  // never set, and the test would prove nothing. With it, a line end 0D 0A would arrive as 0D 0D
  // 0A.
  ASSERT_TRUE(pty.settings().c_oflag & OPOST);
  LinuxPrinterPort port(pty.path(), kTimeoutMs);
  PrinterChannel channel(port);
  // Nothing reads the master until all commands are out, so together they must fit in the pty's
  // buffer; otherwise a write would run into the time-out.
  sendAllCommands(channel);
  const Bytes expected = allCommandBytes();
  EXPECT_EQ(pty.read(expected.size()), expected);
  EXPECT_EQ(pty.read(1, 50), Bytes{}) << "more bytes than the commands hold";
  // Closing the channel closes the port's handle, which puts the saved settings back. They are
  // then read through the descriptor the Pty kept.
  channel.close();
  EXPECT_TRUE(pty.settings().c_oflag & OPOST);
  EXPECT_TRUE(pty.settings().c_lflag & ICANON);
}

TEST(LinuxPrinterPort, PtyThatNeverReadsTimesOut) {
  Pty pty;
  LinuxPrinterPort port(pty.path(), kTimeoutMs);
  PrinterChannel channel(port);
  using Clock = std::chrono::steady_clock;
  Failure failure{0, ""};
  Clock::duration failingLine{};
  // The limit makes a port that never times out fail the test instead of looping forever.
  for (int line = 0; line < 1'000'000 && failure.code == 0; ++line) {
    // Restarted for every line, because the lines that merely fill the buffer must not count
    // towards the wait of the one that fails.
    const Clock::time_point start = Clock::now();
    try {
      channel.sendLine(Bytes{0x1B, 0x40});
    } catch (const Failure& f) {
      failure = f;
      failingLine = Clock::now() - start;
    }
  }
  EXPECT_EQ(failure, (Failure{24, "Device timeout"}));
  EXPECT_GE(failingLine, std::chrono::milliseconds(kTimeoutMs)) << "gave up before the time-out";

  // Makes room again and discards what is left of the earlier lines, so that the next read sees
  // only the new command. Command 3 is the single byte 0A, followed by CR LF.
  pty.drain();
  sendPrinterCommand(channel, 3);
  EXPECT_EQ(pty.read(3), (Bytes{0x0A, 0x0D, 0x0A}));
  EXPECT_EQ(pty.read(1, 50), Bytes{});
}

TEST(LinuxPrinterPort, DevNullAcceptsEverythingAndDevFullIsOutOfPaper) {
  LinuxPrinterPort null("/dev/null", kTimeoutMs);
  PrinterChannel toNull(null);
  sendAllCommands(toNull);
  EXPECT_TRUE(toNull.isOpen());

  // Every write to /dev/full fails with ENOSPC, which the port reports as paper out and the
  // channel as failure 27. The failed write leaves the channel open.
  LinuxPrinterPort full("/dev/full", kTimeoutMs);
  PrinterChannel toFull(full);
  EXPECT_EQ(failureOf([&] { sendPrinterCommand(toFull, 1); }), (Failure{27, "Out of paper"}));
  EXPECT_TRUE(toFull.isOpen());
}

TEST(LinuxPrinterPort, MissingPathAndRegularFileAreUnavailable) {
  testing::ScratchDir scratch;
  const std::string file = scratch.file("printer");
  // The file exists and its owner may write to it, so only its not being a character device can
  // make the port turn it down.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  for (const std::string& path : {file, std::string("/nonexistent/lp9")}) {
    LinuxPrinterPort port(path, kTimeoutMs);
    PrinterChannel channel(port);
    EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 2); }),
              (Failure{68, "Device unavailable"}))
        << path;
    EXPECT_FALSE(channel.isOpen());
  }
  // The failure code alone would not show whether something was written before the refusal; the
  // size does.
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0) << "a byte went to the regular file";
}

TEST(ParseNetworkPrinter, HostAndPortOfWellFormedSettings) {
  struct Case {
    std::string setting;
    NetworkPrinterAddress address;
  };
  const Case cases[] = {
      {"socket://127.0.0.1:9100", {"127.0.0.1", "9100", false}},
      {"socket://printer", {"printer", "9100", false}},
      {"socket://lp-2.office_a.example:631", {"lp-2.office_a.example", "631", false}},
      {"socket://[::1]", {"::1", "9100", true}},
      {"socket://[fe80::1:2]:65535", {"fe80::1:2", "65535", true}},
      {"socket://[::ffff:10.0.0.1]:1", {"::ffff:10.0.0.1", "1", true}},
      {"socket://host:009100", {"host", "9100", false}},
      {"socket://" + std::string(253, 'h'), {std::string(253, 'h'), "9100", false}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(isNetworkPrinterSetting(c.setting)) << c.setting;
    EXPECT_EQ(parseNetworkPrinter(c.setting), c.address) << c.setting;
  }
  // The scheme is matched exactly, in lower case, with both slashes and at the very start.
  // Anything else is taken as a path.
  for (const char* path : {"/dev/lp0", "SOCKET://host", "socket:/host", "./socket://host", ""}) {
    EXPECT_FALSE(isNetworkPrinterSetting(path)) << path;
    EXPECT_EQ(parseNetworkPrinter(path), std::nullopt) << path;
  }
}

// Settings of the network form that name no address; none may be guessed into one.
std::vector<std::string> malformedSettings() {
  return {
      "socket://",
      "socket://:9100",
      "socket://host:0",
      "socket://host:65536",
      "socket://host:99999",
      "socket://host:99999999999999999999999",
      "socket://host:",
      "socket://host:+9100",
      "socket://host:-1",
      "socket://host: 9100",
      "socket://host:9100:1",
      "socket://host:9100/",
      "socket://host:9100 ",
      "socket://host:9100x",
      "socket://" + std::string(300, 'h'),
      "socket://" + std::string(254, 'h'),
      "socket://[::1",
      "socket://[::1]x",
      "socket://[::1]:",
      "socket://[::1]]",
      "socket://[]",
      "socket://[127.0.0.1]",
      "socket://[::1%lo]",
      "socket://::1",
      "socket://ho st",
      "socket://host;true",
      "socket://$(true)",
      "socket://user@host",
      std::string("socket://host\0:9100", 19),
      std::string("socket://[::1\0x]:9100", 21),
  };
}

TEST(NetworkPrinter, MalformedSettingIsUnavailable) {
  for (const std::string& setting : malformedSettings()) {
    EXPECT_EQ(parseNetworkPrinter(setting), std::nullopt) << setting;
    // A malformed setting raises no error when the port and the channel are made; it surfaces at
    // the first command, as the same failure 68 a missing device gives.
    LinuxPrinterPort port(setting, kTimeoutMs);
    PrinterChannel channel(port);
    EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 1); }),
              (Failure{68, "Device unavailable"}))
        << setting;
    EXPECT_FALSE(channel.isOpen()) << setting;
  }
}

// Copies by length, so zero bytes inside a command survive the comparison.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(NetworkPrinter, EveryCommandArrivesExactlyAndInOrder) {
  struct Case {
    bool ipv6;
    const char* host;  // empty: the listener's address
  } cases[] = {{false, ""}, {true, ""}, {false, "localhost"}};
  for (const Case& c : cases) {
    LoopbackListener listener(ListenerOptions{.ipv6 = c.ipv6});
    if (!listener.ok()) {
      ADD_FAILURE() << "no loopback listener, IPv6 " << c.ipv6;
      // Moves on to the next case, so that a machine without IPv6 still has the others run.
      continue;
    }
    SCOPED_TRACE(listener.setting(c.host));
    LinuxPrinterPort port(listener.setting(c.host), kTimeoutMs);
    PrinterChannel channel(port);
    // Sent before the listener accepts: the kernel completes the connection and holds the bytes in
    // the meantime.
    sendAllCommands(channel);
    ASSERT_TRUE(listener.accept());
    const Bytes expected = allCommandBytes();
    EXPECT_EQ(listener.read(expected.size()), text(expected));
    channel.close();
    EXPECT_TRUE(listener.closedByPeer()) << "a byte more than the commands hold, or no close";
  }
}

TEST(NetworkPrinter, RedirectedCharacterDeviceThatHoldsNoByteBack) {
  LoopbackListener listener;
  LinuxPrinterPort port(listener.setting(), kTimeoutMs);
  const std::optional<DeviceHandle> handle = port.open("LPT1");
  ASSERT_TRUE(handle);
  EXPECT_TRUE(port.isCharacterDevice(*handle));
  EXPECT_TRUE(port.isNetworkRedirected(*handle));
  auto noDelay = [&] {
    int on = 0;
    socklen_t size = sizeof on;
    // The handle is used directly as the socket's descriptor.
    EXPECT_EQ(::getsockopt(*handle, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
    return on != 0;
  };
  // Shows that the option is off after open(), so the check below proves that setRawMode() turned
  // it on.
  ASSERT_FALSE(noDelay());
  port.setRawMode(*handle);
  EXPECT_TRUE(noDelay());
  // Closed before the listener accepts. The finished connection waits in the queue, and the
  // listener then finds its end with no byte before it.
  port.close(*handle);
  ASSERT_TRUE(listener.accept());
  EXPECT_TRUE(listener.closedByPeer()) << "opening or closing sent a byte";
}

TEST(NetworkPrinter, RefusedConnectionIsUnavailableAndTheNextCommandTriesAgain) {
  // The port is not being listened on yet, so the connection is refused at once rather than timing
  // out.
  LoopbackListener listener(ListenerOptions{.listen = false});
  LinuxPrinterPort port(listener.setting(), kTimeoutMs);
  PrinterChannel channel(port);
  EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 2); }),
            (Failure{68, "Device unavailable"}));
  EXPECT_FALSE(channel.isOpen());

  // Same port object and same channel: the failed open left no handle behind, so the next command
  // opens afresh and now gets through.
  listener.listen(8);
  sendPrinterCommand(channel, 3);
  EXPECT_TRUE(channel.isOpen());
  ASSERT_TRUE(listener.accept());
  EXPECT_EQ(listener.read(3), "\x0A\r\n");
}

// A listener whose queue is full drops new connection requests unanswered, as a printer that
// is switched off does, so the connect can only end by the time-out.
TEST(NetworkPrinter, ConnectionNotTakenInTimeIsUnavailable) {
  LoopbackListener listener(ListenerOptions{.backlog = 0});
  std::vector<int> fillers;
  // Connects until one attempt stays unanswered for 200 ms, which shows that the queue is full. If
  // the first is taken and the second is not, the loop ends with two fillers. The cap of 16 stops
  // it where the queue never fills.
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
  // A loose bound that leaves room for a slow machine, yet lies far below the time the kernel
  // itself would keep trying to connect.
  EXPECT_LT(waited, std::chrono::seconds(5)) << "the time-out was not kept";
  EXPECT_FALSE(channel.isOpen());
  for (int fd : fillers) ::close(fd);
}

// The connection is never made again while the program runs, as a device handle is never
// reopened: every later command fails on the same handle until the program ends.
TEST(NetworkPrinter, DroppedConnectionFailsEveryLaterCommandOnTheSameHandle) {
  LoopbackListener listener;
  LinuxPrinterPort port(listener.setting(), kTimeoutMs);
  PrinterChannel channel(port);
  sendPrinterCommand(channel, 1);
  ASSERT_TRUE(listener.accept());
  EXPECT_EQ(listener.read(4), "\x1B\x40\r\n");
  listener.closeConnection();
  // The second round shows that the first failure did not make the channel connect anew. The code
  // is 68, as for a refused connection, but here the channel stays open.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 36); }),
              (Failure{68, "Device unavailable"}))
        << attempt;
    EXPECT_TRUE(channel.isOpen());
  }
  EXPECT_FALSE(listener.accept(100)) << "connected again";
}

TEST(NetworkPrinter, PrinterThatStopsReadingTimesOutAndThenTakesTheNextCommandWhole) {
  // A small receive buffer fills sooner. The sender's own buffer has to fill as well before a
  // write can stall, hence the high limit on lines below.
  LoopbackListener listener(ListenerOptions{.receiveBuffer = 4096});
  LinuxPrinterPort port(listener.setting(), kTimeoutMs);
  PrinterChannel channel(port);
  const Bytes line{0x1B, 0x40};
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
      // Leaves before the increment, so linesOut counts only the lines that went out whole and not
      // the one that failed.
      break;
    }
  }
  EXPECT_EQ(failure, (Failure{24, "Device timeout"}));
  EXPECT_GE(failingLine, std::chrono::milliseconds(kTimeoutMs)) << "gave up before the time-out";
  EXPECT_TRUE(channel.isOpen());

  // Reading again, the printer finds every line before the failing one, then part of that one.
  ASSERT_TRUE(listener.accept());
  // Asks for more than can ever come, so the read ends once the stream has been quiet for 300 ms.
  const std::string got = listener.read(std::string::npos, 300);
  std::string whole;
  for (int i = 0; i < linesOut; ++i) whole += "\x1B\x40\r\n";
  // Fatal because the substr() below throws when fewer bytes arrived than the whole lines hold.
  ASSERT_GE(got.size(), whole.size());
  EXPECT_TRUE(got.starts_with(whole)) << "a byte lost or out of order";
  // A line is 4 bytes on the wire, so the failing one may have left 0 to 3. With 3 whole lines, 12
  // to 15 bytes are right; 16 would mean that the line reported as failed had arrived complete.
  EXPECT_LT(got.size() - whole.size(), 4u);
  EXPECT_TRUE(std::string("\x1B\x40\r\n").starts_with(got.substr(whole.size())));

  // The unsent rest of the failed line must be dropped, not held for later: the command has to
  // arrive alone, with nothing before or after it.
  sendPrinterCommand(channel, 3);
  EXPECT_EQ(listener.read(3), "\x0A\r\n");
  EXPECT_EQ(listener.read(1, 50), "");
}

}  // namespace
}  // namespace quill
