#include "platform/printer_port_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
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

namespace quill {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = PrinterDeviceKind;

constexpr int kTimeoutMs = 200;

Failure failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure raised";
  return {0, ""};
}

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
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pty: " << errno;
      return;
    }
    path_ = ::ptsname(master_);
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
  constexpr int kOffline = 0x08;
  constexpr int kFault = 0x10;
  constexpr int kPaperEnd = 0x38;
  using R = WriteResult;
  struct Case {
    int error;
    Kind kind;
    int status;
    WriteResult report;
  };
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
  };
  for (const Case& c : cases) {
    const WriteResult got = linuxWriteReport(c.error, c.kind, c.status);
    EXPECT_EQ(got.outcome, c.report.outcome) << "errno " << c.error << ", kind " << int(c.kind);
    EXPECT_EQ(got.conditions, c.report.conditions)
        << "errno " << c.error << ", kind " << int(c.kind) << ", status " << c.status;
  }
}

TEST(LinuxPrinterPort, OnlyLpt1NamesTheDevice) {
  LinuxPrinterPort port("/dev/null", kTimeoutMs);
  EXPECT_EQ(port.open("LPT2"), std::nullopt);
  EXPECT_EQ(port.open("PRN"), std::nullopt);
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
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    return action.sa_handler;
  };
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
  ASSERT_TRUE(pty.settings().c_oflag & OPOST);
  LinuxPrinterPort port(pty.path(), kTimeoutMs);
  PrinterChannel channel(port);
  sendAllCommands(channel);
  const Bytes expected = allCommandBytes();
  EXPECT_EQ(pty.read(expected.size()), expected);
  EXPECT_EQ(pty.read(1, 50), Bytes{}) << "more bytes than the commands hold";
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
  for (int line = 0; line < 1'000'000 && failure.code == 0; ++line) {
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

  LinuxPrinterPort full("/dev/full", kTimeoutMs);
  PrinterChannel toFull(full);
  EXPECT_EQ(failureOf([&] { sendPrinterCommand(toFull, 1); }), (Failure{27, "Out of paper"}));
  EXPECT_TRUE(toFull.isOpen());
}

TEST(LinuxPrinterPort, MissingPathAndRegularFileAreUnavailable) {
  char file[] = "/tmp/quill-printer-XXXXXX";
  const int fd = ::mkstemp(file);
  ASSERT_GE(fd, 0);
  ::close(fd);
  for (const std::string& path : {std::string(file), std::string("/nonexistent/lp9")}) {
    LinuxPrinterPort port(path, kTimeoutMs);
    PrinterChannel channel(port);
    EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 2); }),
              (Failure{68, "Device unavailable"}))
        << path;
    EXPECT_FALSE(channel.isOpen());
  }
  struct stat info {};
  ASSERT_EQ(::stat(file, &info), 0);
  EXPECT_EQ(info.st_size, 0) << "a byte went to the regular file";
  ::unlink(file);
}

}  // namespace
}  // namespace quill
