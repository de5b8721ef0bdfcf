// Device and file destinations as the program uses them, through the printer channel: every
// command's bytes on ptys, FIFOs, files and the null and full devices, and the failures they give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

#include "destinations/device_printer_linux.h"
#include "destinations/printer_port_linux.h"
#include "printer/printer_channel.h"
#include "printer/printer_commands.h"
#include "support/failure_of.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/printer_bytes.h"
#include "support/pty_printer.h"

namespace quill {
namespace {

using testing::readFile;

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using testing::allCommandBytes;
using testing::failureOf;
using testing::Fifo;
using testing::PtyPrinter;
using testing::sendAllCommands;

// Milliseconds handed to the ports as their time-out, and the lower bound that the pty which never
// reads is measured against. One FIFO test passes 2000 of its own, so that a return within 1000 ms
// there cannot be the time-out running off.
constexpr int kTimeoutMs = 200;

TEST(DevicePrinter, PtyPrinterGetsEveryCommandUnchanged) {
  PtyPrinter pty(PtyPrinter::Line::AsMade);
  // A terminal line with output processing on may rewrite what passes through it, such as LF into
  // CR LF. The comparison below means something only if the line starts out that way, so this is
  // checked first.
  ASSERT_TRUE(pty.settings().c_oflag & OPOST);
  LinuxPrinterPort port(pty.path(), kTimeoutMs);
  PrinterChannel channel(port);
  sendAllCommands(channel);
  const Bytes expected = allCommandBytes();
  EXPECT_EQ(pty.readAtLeast(expected.size()), std::string(expected.begin(), expected.end()));
  EXPECT_EQ(pty.readAtLeast(1, 50), "") << "more bytes than the commands hold";
  channel.close();
  // The port has to leave the line as it found it: once the channel is closed, output processing
  // and canonical input must both be on again.
  EXPECT_TRUE(pty.settings().c_oflag & OPOST);
  EXPECT_TRUE(pty.settings().c_lflag & ICANON);
}

TEST(DevicePrinter, PtyThatNeverReadsTimesOut) {
  PtyPrinter pty(PtyPrinter::Line::AsMade);
  LinuxPrinterPort port(pty.path(), kTimeoutMs);
  PrinterChannel channel(port);
  using Clock = std::chrono::steady_clock;
  // Code 0 stands for "no failure yet" and keeps the loop going.
  Failure failure{0, ""};
  Clock::duration failingLine{};
  // Lines go out until the pty can hold no more, since nobody reads the other end. The upper bound
  // only keeps the test from running forever if no send ever fails.
  for (int line = 0; line < 1'000'000 && failure.code == 0; ++line) {
    // Taken anew for each line, so failingLine holds the wait of the failing send alone and not
    // the time spent filling the pty.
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

  // Emptying the pty makes room again. The same channel must then deliver command 3 as the first
  // bytes read, with nothing left over from the line that timed out.
  pty.discard();
  sendPrinterCommand(channel, 3);
  EXPECT_EQ(pty.readAtLeast(3), "\n\r\n");
  EXPECT_EQ(pty.readAtLeast(1, 50), "");
}

TEST(DevicePrinter, DevNullAcceptsEverythingAndDevFullIsOutOfPaper) {
  LinuxPrinterPort null("/dev/null", kTimeoutMs);
  PrinterChannel toNull(null);
  sendAllCommands(toNull);
  EXPECT_TRUE(toNull.isOpen());

  LinuxPrinterPort full("/dev/full", kTimeoutMs);
  PrinterChannel toFull(full);
  // Writing to /dev/full fails with ENOSPC, which must come out as code 27. The channel stays open
  // after it, unlike after the broken pipe further down.
  EXPECT_EQ(failureOf([&] { sendPrinterCommand(toFull, 1); }), (Failure{27, "Out of paper"}));
  EXPECT_TRUE(toFull.isOpen());
}

TEST(DevicePrinter, MissingPathAndRegularFileAreUnavailable) {
  testing::ScratchDir scratch;
  const std::string file = scratch.file("printer");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Both paths are given without the "file:" prefix, so the regular file must be refused just as
  // the missing path is.
  for (const std::string& path : {file, std::string("/nonexistent/lp9")}) {
    LinuxPrinterPort port(path, kTimeoutMs);
    PrinterChannel channel(port);
    EXPECT_EQ(failureOf([&] { sendPrinterCommand(channel, 2); }),
              (Failure{68, "Device unavailable"}))
        << path;
    EXPECT_FALSE(channel.isOpen());
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0) << "a byte went to the regular file";
}

TEST(FilePrinter, AppendsToAnExistingFileAndKeepsItOpen) {
  testing::ScratchDir scratch;
  const std::string path = scratch.file("out.prn");
  // The temporary stream is destroyed at the end of this statement, so "kept" is written and the
  // file closed before the port opens it.
  std::ofstream(path, std::ios::binary) << "kept";
  LinuxPrinterPort port("file:" + path, kTimeoutMs);
  PrinterChannel channel(port);
  sendPrinterCommand(channel, 1);
  sendPrinterCommand(channel, 13);
  EXPECT_TRUE(channel.isOpen()) << "a file stays open from command to command";
  // The length is spelled out because command 13 holds a zero byte that would end a C string: 4
  // for "kept", 4 for ESC @ CR LF and 5 for ESC W 0 CR LF make 13.
  EXPECT_EQ(readFile(path), std::string("kept\x1B\x40\r\n\x1B\x57\x00\r\n", 13));
}

TEST(FilePrinter, AMissingFileIsCreatedWithTheUmasksMode) {
  testing::ScratchDir scratch;
  const std::string path = scratch.file("new.prn");
  // The umask belongs to the whole process, so it is put back once the command has created the
  // file. With 027 a requested mode of 0666 becomes 0640.
  const mode_t old = ::umask(027);
  LinuxPrinterPort port("file:" + path, kTimeoutMs);
  PrinterChannel channel(port);
  sendPrinterCommand(channel, 3);
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(readFile(path), "\x0A\r\n");
}

TEST(FilePrinter, AFifoWithAReaderGetsTheBytesAndOneWithoutIsUnavailableAtOnce) {
  Fifo fifo;
  LinuxPrinterPort port("file:" + fifo.path(), 2000);
  PrinterChannel channel(port);
  const Clock::time_point start = Clock::now();
  // Asking for PrinterFailure keeps the fault, with its reason and errno, which a plain Failure
  // comparison would not show. ENXIO is what a non-blocking open for writing gives on a FIFO
  // without a reader.
  const PrinterFailure failure = failureOf<PrinterFailure>([&] { sendPrinterCommand(channel, 2); });
  EXPECT_EQ(failure, (Failure{68, "Device unavailable"}));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << "waited for a reader";
  EXPECT_EQ(failure.fault.reason, "No such device or address");
  EXPECT_EQ(failure.fault.error, ENXIO);

  // The earlier failure must not stick: the same channel opens the FIFO as soon as a reader is
  // there.
  fifo.listen();
  sendPrinterCommand(channel, 2);
  EXPECT_EQ(fifo.read(), "\x0C\r\n");
}

// A reader that goes away leaves the handle useless for good: the command fails, and the next one
// opens the FIFO again and reaches the new reader whole.
TEST(FilePrinter, AReaderThatLeftFailsOneCommandAndTheNextOpensAgain) {
  Fifo fifo;
  fifo.listen();
  LinuxPrinterPort port("file:" + fifo.path(), kTimeoutMs);
  port.takeOverCriticalErrors();
  PrinterChannel channel(port);
  sendPrinterCommand(channel, 1);
  EXPECT_EQ(fifo.read(), "\x1B\x40\r\n");
  fifo.leave();
  const PrinterFailure failure =
      failureOf<PrinterFailure>([&] { sendPrinterCommand(channel, 36); });
  EXPECT_EQ(failure, (Failure{57, "Device I/O error"}));
  EXPECT_EQ(failure.fault.reason, "Broken pipe");
  EXPECT_EQ(failure.fault.error, EPIPE);
  EXPECT_FALSE(channel.isOpen());
  fifo.listen();
  sendPrinterCommand(channel, 36);
  // Entry 36 is two lines, ESC x 1 and ESC k 7, each with its CR LF: 5 + 5 = 10 bytes, and none
  // from the failed attempt.
  EXPECT_EQ(fifo.read(), std::string("\x1B\x78\x01\r\n\x1B\x6B\x07\r\n", 10));
  port.restoreCriticalErrors();
}

TEST(ConditionsOfOpeningError, PermissionBusyAndNoAnswerHaveKindsOfTheirOwn) {
  const struct {
    int error;
    Failure failure;
  } cases[] = {
      {EACCES, kPermissionDenied},  {EPERM, kPermissionDenied},
      {EROFS, kPermissionDenied},   {EBUSY, kDeviceTimeout},
      {ETIMEDOUT, kDeviceTimeout},  {ECONNREFUSED, kDeviceUnavailable},
      {ENOENT, kDeviceUnavailable}, {EHOSTUNREACH, kDeviceUnavailable},
      {ENXIO, kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    const unsigned conditions = conditionsOfOpeningError(c.error);
    // An error that sets no condition bits counts as unavailable here, the same fallback the
    // expected column uses.
    EXPECT_EQ(conditions ? failureForConditions(conditions) : kDeviceUnavailable, c.failure)
        << std::strerror(c.error);
  }
}

}  // namespace
}  // namespace quill
