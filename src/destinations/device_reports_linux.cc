// What a device's errors and status lines stand for, and the offer of bytes to a descriptor, which
// every backend that writes to one (a device, a file, a socket) makes the same way.
#include <linux/lp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "destinations/device_printer_linux.h"
#include "destinations/waits_posix.h"

namespace quill {
namespace {

using Clock = DeadlineClock;

// lp_fops (lp.c) has no poll: poll() says writable at once, so a busy lp device is offered the
// byte again after this pause instead of in a tight loop.
constexpr int kBusyRetryMs = 10;

bool isPrinterPort(PrinterDeviceKind kind) {
  return kind == PrinterDeviceKind::Lp || kind == PrinterDeviceKind::UsbLp;
}

}  // namespace

BytesWritten writeBytes(int fd, std::span<const std::uint8_t> bytes, int timeoutMs, bool send,
                        Clock::time_point last) {
  BytesWritten offer;
  Clock::time_point deadline = std::min(deadlineIn(timeoutMs), last);
  bool pollSaidWritable = false;
  while (offer.taken < bytes.size()) {
    if (stopHeard()) {
      offer.error = EINTR;
      return offer;
    }
    const std::uint8_t* from = bytes.data() + offer.taken;
    const std::size_t left = bytes.size() - offer.taken;
    // MSG_NOSIGNAL: a dropped connection is reported here, not by SIGPIPE, whoever holds it.
    const ssize_t written = send ? ::send(fd, from, left, MSG_NOSIGNAL) : ::write(fd, from, left);
    if (written > 0) {
      offer.taken += static_cast<std::size_t>(written);
      deadline = std::min(deadlineIn(timeoutMs), last);
      pollSaidWritable = false;
      continue;
    }
    if (written == 0) {
      offer.error = 0;
      return offer;
    }
    const int error = errno;
    if (error == EINTR) continue;  // a signal, not a report of the device
    if (error != EAGAIN) {
      offer.error = error;
      return offer;
    }

    const int waitMs = msLeft(deadline);
    if (waitMs == 0) {
      offer.error = kWriteTimedOut;
      return offer;
    }
    if (pollSaidWritable) {
      // The driver has no poll of its own (lp), so its readiness means nothing: pause.
      waitFor(-1, 0, std::min(deadline, deadlineIn(kBusyRetryMs)));
      pollSaidWritable = false;
      continue;
    }
    pollSaidWritable = waitFor(fd, POLLOUT, deadline) == Waited::Ready;
  }
  return offer;
}

unsigned conditionsOfOpeningError(int error) {
  switch (error) {
    case EACCES:  // the file's mode, or a rule of the machine's firewall for a connection
    case EPERM:
    case EROFS:
      return kWriteProtected;
    case EBUSY:  // lp and usblp take one opening at a time; a line another run holds exclusive
    case ETXTBSY:
    case ETIMEDOUT:  // a printer that does not answer may be warming up or serving another user
      return kNotReady;
    default:  // refused, unreachable, no such device: not there
      return 0;
  }
}

unsigned conditionsOfLpStatus(int status) {
  // lp_check_status (lp.c) and usblp_check_status (usblp.c) read the same three lines of the
  // printer's status: paper end high, select low (off-line), nError low (fault).
  unsigned conditions = 0;
  if (status & LP_POUTPA) conditions |= kPaperOut;
  if (!(status & LP_PERRORP)) conditions |= kWriteFault;
  if (!(status & LP_PSELECD)) conditions |= kNotReady;
  return conditions;
}

namespace {

WriteResult reportOf(int error, PrinterDeviceKind kind, int status) {
  if (kind == PrinterDeviceKind::Network) {
    switch (error) {
      case ECONNRESET:  // the printer dropped the connection in the middle of a command
      case EPIPE:
      case ENOTCONN:
        return WriteResult::deviceError(kOtherError).spend();
      case ETIMEDOUT:  // the stack gave up retransmitting to a printer that stopped answering
        return WriteResult::deviceError(kNotReady).spend();
      default:
        break;
    }
  }
  if ((error == EIO || error == kWriteTimedOut) && isPrinterPort(kind)) {
    unsigned conditions = status != kNoPrinterStatus ? conditionsOfLpStatus(status) : 0;
    if (conditions == 0) conditions = error == EIO ? kOtherError : kNotReady;
    return WriteResult::deviceError(conditions);
  }
  switch (error) {
    case kWriteTimedOut:
      return WriteResult::deviceError(kNotReady);
    case ENOSPC:  // lp_check_status and usblp_wwait: the printer is out of paper
      return WriteResult::deviceError(kind == PrinterDeviceKind::File ? kOtherError : kPaperOut);
    case EIO:  // a terminal after hang-up (hung_up_tty_write): the line is gone for good
      if (kind == PrinterDeviceKind::Terminal) {
        return WriteResult::deviceError(kUnitNotRecognised).spend();
      }
      return WriteResult::deviceError(kOtherError);
    case ENODEV:  // usblp_wtest: the printer was unplugged, and this handle never works again
    case ENXIO:
      return WriteResult::deviceError(kUnitNotRecognised).spend();
    case EPIPE:  // a FIFO whose reader has gone; a new reader needs a new opening
      return WriteResult::deviceError(kOtherError).spend();
    case 0:
    case EBADF:
    case EINVAL:
      return WriteResult::refused();
    case EROFS:
    case EACCES:
    case EPERM:
      return WriteResult::deviceError(kWriteProtected);
    case EBUSY:
    case ETXTBSY:
      return WriteResult::deviceError(kSharingViolation);
    default:
      return WriteResult::deviceError(kOtherError);
  }
}

}  // namespace

WriteResult linuxWriteReport(int error, PrinterDeviceKind kind, int status) {
  WriteResult report = reportOf(error, kind, status);
  if (error > 0) {
    report.fault.error = error;
    report.fault.reason = std::strerror(error);
  }
  return report;
}

}  // namespace quill
