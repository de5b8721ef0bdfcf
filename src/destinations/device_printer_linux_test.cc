#include "destinations/device_printer_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "destinations/printer_port_linux.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/pty_printer.h"
#include "support/script_run.h"

namespace quill {
namespace {

using testing::readFile;

using Bytes = std::vector<std::uint8_t>;
using Kind = PrinterDeviceKind;
using Clock = std::chrono::steady_clock;
using testing::Fifo;
using testing::PtyPrinter;

constexpr int kTimeoutMs = 200;

// One command's first byte, through a port of its own: a run that has begun a command.
WriteResult startCommand(LinuxPrinterPort& port, DeviceHandle& handle, std::uint8_t byte) {
  port.beginCommand("test");
  if (handle < 0) {
    const OpenResult opened = port.open("LPT1");
    if (!opened.handle) {
      return opened.fault.conditions ? WriteResult::deviceError(opened.fault)
                                     : WriteResult::refused(opened.fault);
    }
    handle = *opened.handle;
    port.setRawMode(handle);
  }
  return port.writeByte(handle, byte);
}

// A report is spent when the device has gone for good, so that the next command opens it again.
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
      {EIO, Kind::Terminal, kNoPrinterStatus, R::deviceError(kUnitNotRecognised).spend()},
      {EIO, Kind::Other, kNoPrinterStatus, R::deviceError(kOtherError)},
      {ENODEV, Kind::UsbLp, kNoPrinterStatus, R::deviceError(kUnitNotRecognised).spend()},
      {ENXIO, Kind::Terminal, kNoPrinterStatus, R::deviceError(kUnitNotRecognised).spend()},
      {EBADF, Kind::Lp, kNoPrinterStatus, R::refused()},
      {EINVAL, Kind::Other, kNoPrinterStatus, R::refused()},
      {0, Kind::Terminal, kNoPrinterStatus, R::refused()},
      {EROFS, Kind::Other, kNoPrinterStatus, R::deviceError(kWriteProtected)},
      {EACCES, Kind::Lp, kNoPrinterStatus, R::deviceError(kWriteProtected)},
      {EPERM, Kind::Other, kNoPrinterStatus, R::deviceError(kWriteProtected)},
      {EBUSY, Kind::Lp, kNoPrinterStatus, R::deviceError(kSharingViolation)},
      {ETXTBSY, Kind::Other, kNoPrinterStatus, R::deviceError(kSharingViolation)},
      {EPIPE, Kind::Other, kNoPrinterStatus, R::deviceError(kOtherError).spend()},
      {EPIPE, Kind::File, kNoPrinterStatus, R::deviceError(kOtherError).spend()},
      {ENOSPC, Kind::File, kNoPrinterStatus, R::deviceError(kOtherError)},
      {EFAULT, Kind::Lp, kNoPrinterStatus, R::deviceError(kOtherError)},
      {ECONNRESET, Kind::Network, kNoPrinterStatus, R::deviceError(kOtherError).spend()},
      {EPIPE, Kind::Network, kNoPrinterStatus, R::deviceError(kOtherError).spend()},
      {ENOTCONN, Kind::Network, kNoPrinterStatus, R::deviceError(kOtherError).spend()},
      {ETIMEDOUT, Kind::Network, kNoPrinterStatus, R::deviceError(kNotReady).spend()},
      {kWriteTimedOut, Kind::Network, kNoPrinterStatus, R::deviceError(kNotReady)},
      {EIO, Kind::Network, kNoPrinterStatus, R::deviceError(kOtherError)},
      {EHOSTUNREACH, Kind::Network, kNoPrinterStatus, R::deviceError(kOtherError)},
      {EBADF, Kind::Network, kNoPrinterStatus, R::refused()},
      {ECONNRESET, Kind::Other, kNoPrinterStatus, R::deviceError(kOtherError)},
      {ETIMEDOUT, Kind::Terminal, kNoPrinterStatus, R::deviceError(kOtherError)},
  };
  for (const Case& c : cases) {
    const WriteResult got = linuxWriteReport(c.error, c.kind, c.status);
    EXPECT_EQ(got.outcome, c.report.outcome) << "errno " << c.error << ", kind " << int(c.kind);
    EXPECT_EQ(got.fault.conditions, c.report.fault.conditions)
        << "errno " << c.error << ", kind " << int(c.kind) << ", status " << c.status;
    EXPECT_EQ(got.spent, c.report.spent) << "errno " << c.error << ", kind " << int(c.kind);
    EXPECT_EQ(got.fault.error, c.error > 0 ? c.error : 0) << "errno " << c.error;
  }
}

// Runs `check` in a child process as the unprivileged user nobody when the test runs as root
// (root opens anything, and passes a line's exclusive hold), else as the test's own user; its
// exit status is the check's.
int asUnprivileged(const std::function<int()>& check) {
  std::optional<testing::RunAs> nobody;
  if (::geteuid() == 0) nobody = testing::RunAs{65534, 65534};
  return testing::runInChild(check, nobody).status();
}

// Two runs sending to one file, FIFO or serial line take turns by whole commands: the second
// waits while the first is in the middle of one, and fails with a Device timeout if it stays
// there past the time-out; once the first command has ended, the second goes. A second run of
// root's meets the first's flock; one of another user's is refused the serial line at its
// opening (TIOCEXCL): both are told the same. Run as root, the test tries the line both ways.
TEST(DevicePrinter, ACommandHoldsItsDestinationFromItsFirstByteToItsEnd) {
  testing::ScratchDir scratch;
  Fifo fifo;
  fifo.listen();
  PtyPrinter pty(PtyPrinter::Line::AsMade);
  const std::string file = "file:" + scratch.file("out.prn");
  for (const std::string& setting : {file, "file:" + fifo.path(), pty.path()}) {
    SCOPED_TRACE(setting);
    LinuxPrinterPort first(setting, kTimeoutMs), second(setting, kTimeoutMs);
    DeviceHandle firstHandle = -1, secondHandle = -1;
    ASSERT_EQ(startCommand(first, firstHandle, 'a').outcome, WriteResult::Outcome::Accepted);

    const Clock::time_point start = Clock::now();
    const WriteResult waited = startCommand(second, secondHandle, 'b');
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kTimeoutMs));
    EXPECT_EQ(waited.outcome, WriteResult::Outcome::DeviceError);
    EXPECT_EQ(waited.fault.conditions, unsigned{kNotReady}) << "Device timeout";
    EXPECT_EQ(waited.fault.reason, "another program is sending to it");
    if (setting == pty.path() && ::geteuid() == 0) {
      ::chmod(pty.path().c_str(), 0666);
      EXPECT_EQ(asUnprivileged([&] {
                  LinuxPrinterPort other(setting, kTimeoutMs);
                  DeviceHandle otherHandle = -1;
                  const WriteResult refused = startCommand(other, otherHandle, 'x');
                  return refused.outcome == WriteResult::Outcome::DeviceError &&
                                 refused.fault.conditions == kNotReady &&
                                 refused.fault.reason == "another program is sending to it"
                             ? 0
                             : 1;
                }),
                0)
          << "a user who is not root is told the same";
    }

    EXPECT_EQ(first.writeByte(firstHandle, 'A').outcome, WriteResult::Outcome::Accepted);
    first.endCommand(firstHandle);
    EXPECT_EQ(startCommand(second, secondHandle, 'b').outcome, WriteResult::Outcome::Accepted);
    second.endCommand(secondHandle);
    EXPECT_EQ(startCommand(first, firstHandle, 'c').outcome, WriteResult::Outcome::Accepted)
        << "a command's end lets the others go";
    first.endCommand(firstHandle);
    first.close(firstHandle);
    second.close(secondHandle);
  }
  EXPECT_EQ(readFile(scratch.file("out.prn")), "aAbc");
  EXPECT_EQ(fifo.read(), "aAbc");
  EXPECT_EQ(pty.readAtLeast(4, 300), "aAbc");
}

// Whether the line is held exclusive: a user who is not root cannot open it at all then (EBUSY),
// root can and asks. Run as root, both ways must agree.
bool lineIsExclusive(const PtyPrinter& pty) {
  const auto asked = [&] {
    const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == EBUSY ? 1 : 2;
    int exclusive = 0;
    const int got = ::ioctl(fd, TIOCGEXCL, &exclusive);
    ::close(fd);
    return got != 0 ? 2 : exclusive != 0 ? 1 : 0;
  };
  const int here = asked();
  if (::geteuid() == 0) {
    ::chmod(pty.path().c_str(), 0666);
    EXPECT_EQ(asUnprivileged(asked), here) << "root and another user see the hold differently";
  }
  return here == 1;
}

// Only the run that made the line raw puts its modes back, and not in the middle of another
// run's command: there the line's output processing would add a CR before each LF.
TEST(DevicePrinter, OnlyTheRunThatSetASerialLinesModesPutsThemBack) {
  PtyPrinter pty(PtyPrinter::Line::AsMade);
  const termios found = pty.settings();
  ASSERT_TRUE(found.c_oflag & OPOST);
  auto first = std::make_unique<LinuxPrinterPort>(pty.path(), 2000);
  LinuxPrinterPort second(pty.path(), 2000);
  DeviceHandle firstHandle = -1, secondHandle = -1;
  ASSERT_EQ(startCommand(*first, firstHandle, 'a').outcome, WriteResult::Outcome::Accepted);
  EXPECT_FALSE(pty.settings().c_oflag & OPOST) << "raw while the command holds the line";
  EXPECT_TRUE(lineIsExclusive(pty)) << "opened exclusive while held";
  first->endCommand(firstHandle);
  EXPECT_FALSE(lineIsExclusive(pty)) << "exclusive after its command";

  // The second run finds the line raw, and is in the middle of a command when the first ends.
  ASSERT_EQ(startCommand(second, secondHandle, '\n').outcome, WriteResult::Outcome::Accepted);
  std::future<void> firstEnds = std::async(std::launch::async, [&] { first.reset(); });
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(second.writeByte(secondHandle, '\n').outcome, WriteResult::Outcome::Accepted);
  }
  EXPECT_EQ(firstEnds.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
      << "the first run put the modes back in the middle of the second's command";
  second.endCommand(secondHandle);
  firstEnds.get();
  EXPECT_EQ(pty.readAtLeast(22, 300), "a" + std::string(21, '\n')) << "a CR was added";
  EXPECT_TRUE(pty.settings().c_oflag & OPOST) << "the first run put the line's modes back";

  // The second run, now alone, makes the line raw again and so puts it back too.
  ASSERT_EQ(startCommand(second, secondHandle, 'b').outcome, WriteResult::Outcome::Accepted);
  EXPECT_FALSE(pty.settings().c_oflag & OPOST);
  second.endCommand(secondHandle);
  second.close(secondHandle);
  const termios end = pty.settings();
  EXPECT_EQ(end.c_oflag, found.c_oflag);
  EXPECT_EQ(end.c_lflag, found.c_lflag);
  EXPECT_EQ(end.c_iflag, found.c_iflag);
}

// What refuses an opening says what it is: a permission the system refuses, a device busy with
// another program.
TEST(DevicePrinter, AnOpeningRefusedSaysWhy) {
  testing::ScratchDir scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const std::string locked = scratch.file("locked.prn");
  std::ofstream(locked) << "";
  ::chmod(locked.c_str(), 0400);
  EXPECT_EQ(asUnprivileged([&] {
              const BackendOpening opening = openFilePrinter(locked, kTimeoutMs);
              return !opening.backend && opening.fault.conditions == kWriteProtected &&
                             opening.fault.error == EACCES
                         ? 0
                         : 1;
            }),
            0)
      << "a refused permission is Permission denied";

  // A line held exclusive refuses every other opening by an unprivileged user with EBUSY.
  PtyPrinter pty(PtyPrinter::Line::AsMade);
  ::chmod(pty.path().c_str(), 0666);
  const int holder = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
  EXPECT_EQ(asUnprivileged([&] {
              const Clock::time_point start = Clock::now();
              const BackendOpening opening = openDevicePrinter(pty.path(), kTimeoutMs);
              const bool waited = Clock::now() - start >= std::chrono::milliseconds(kTimeoutMs);
              return !opening.backend && opening.fault.conditions == kNotReady && waited &&
                             opening.fault.error == EBUSY &&
                             opening.fault.reason == "another program is sending to it"
                         ? 0
                         : 1;
            }),
            0)
      << "a busy device is waited for, then a Device timeout that says who has it";
  ::ioctl(holder, TIOCNXCL);
  ::close(holder);
}

}  // namespace
}  // namespace quill
