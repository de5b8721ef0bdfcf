#include "destinations/socket_printer_posix.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "destinations/device_printer_linux.h"
#include "destinations/waits_posix.h"
#include "platform/deadline.h"

namespace quill {
namespace {

using Clock = DeadlineClock;

// Waits for a non-blocking connect to finish; its result as an errno, 0 for connected,
// ETIMEDOUT at the deadline and EINTR at a stop.
int finishConnect(int fd, Clock::time_point deadline) {
  switch (waitFor(fd, POLLOUT, deadline)) {
    case Waited::Ready:
      break;
    case Waited::Timeout:
      return ETIMEDOUT;
    case Waited::Stop:
      return EINTR;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// How often the wait for a report's close looks whether the printer still takes bytes.
constexpr int kProgressCheckMs = 50;

// Why a command's wait ran out, in words; `what` is what the printer did not do in time.
std::string printerDidNot(std::string_view what, int timeoutMs) {
  return notWithin("the printer did not " + std::string(what), timeoutMs);
}

// A raw printer tells nothing about a job but by closing its side: it does that once it has read
// the whole stream (our end of file), so that close, not the kernel's taking of our bytes, is what
// says the command reached the printer. Bytes in the kernel's buffers when a printer resets, or
// never reads, are otherwise lost without a word.
//
// A command that ends otherwise (a time-out, a stop, a failure, the program's death) resets the
// connection: the bytes the kernel still holds for the printer would flow on once it reads again,
// and print behind a user who was told the command failed. Only the bytes the printer had
// acknowledged may print then, and the fault says how many.
class SocketPrinter : public PrinterBackend {
 public:
  SocketPrinter(int fd, int timeoutMs, Clock::time_point commandDeadline)
      : fd_(fd), timeoutMs_(timeoutMs), commandDeadline_(commandDeadline) {
    // Lingering for no time, the close of a connection (the system's own, when the program dies)
    // sends a reset and drops what is unsent, where a plain close would send it all first.
    setLinger(true);
  }
  ~SocketPrinter() override {
    if (done_ || sent_ == 0) {
      setLinger(false);  // nothing is left to drop: the printer sees an orderly close
    } else {
      dropUntaken();
    }
    ::close(fd_);
  }

  int descriptor() const override { return fd_; }
  void setRawMode() override {
    // Nagle's algorithm would hold a byte back until the last one is acknowledged.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  BlockResult writeBlock(std::span<const std::uint8_t> bytes) override {
    if (reset_) return {broken(ENOTCONN), 0};
    // A menu command's time-out bounds the whole of it; a report's, each stall.
    const BytesWritten offer =
        writeBytes(fd_, bytes, timeoutMs_, true,
                   pace_ == CommandPace::Report ? Clock::time_point::max() : commandDeadline_);
    sent_ += offer.taken;
    if (!offer.error) return {WriteResult::accepted(), offer.taken};
    return {broken(*offer.error), offer.taken};
  }
  // Our end of file ends the job; the printer's end of file says it has read it all. What it
  // sends back meanwhile (status, PJL echoes) is read and dropped: left unread, it would fill
  // the printer's send buffer and could hold its close back.
  WriteResult endCommand() override {
    if (reset_) return broken(ENOTCONN);
    if (::shutdown(fd_, SHUT_WR) != 0) {
      // A reset that came after our last byte leaves shutdown only "not connected"; the
      // socket's own error says what happened.
      int error = errno, pending = 0;
      socklen_t size = sizeof pending;
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending != 0) {
        error = pending;
      }
      return broken(error);
    }
    ended_ = true;
    Clock::time_point deadline = stallDeadline();
    int unsent = unsentBytes();
    char discard[4096];
    for (;;) {
      if (stopHeard()) return broken(EINTR);
      int left = msLeft(deadline);
      if (pace_ == CommandPace::Report) {
        // A report's last megabytes may still be on their way: the printer is at work while
        // it takes them, and only a stall of its reading starts the time-out.
        const int now = unsentBytes();
        if (now < unsent) {
          unsent = now;
          deadline = stallDeadline();
          left = timeoutMs_;
        }
        left = std::min(left, kProgressCheckMs);
      }
      if (waitFor(fd_, POLLIN, deadlineIn(left)) != Waited::Ready) {
        if (msLeft(deadline) > 0) continue;
        return notClosed();
      }
      const ssize_t got = ::recv(fd_, discard, sizeof discard, MSG_DONTWAIT);
      if (got == 0) return closedByPrinter();
      if (got > 0) {
        // A printer that talks on and on does not get more than the command's time, nor a
        // report more than the time-out past the last of its bytes the printer took.
        if (msLeft(deadline) == 0) return notClosed();
        continue;
      }
      if (errno != EAGAIN && errno != EINTR) return broken(errno);
    }
  }
  std::optional<AcknowledgedBytes> dropUntaken() override {
    if (!reset_) {
      taken_ = acknowledged();
      reset_ = true;
      // Dissolving the connection (connect(2) to AF_UNSPEC) resets it at once, with the
      // descriptor kept for the port until it closes it.
      sockaddr none{};
      none.sa_family = AF_UNSPEC;
      ::connect(fd_, &none, sizeof none);
    }
    return taken_;
  }

 private:
  // A menu command's waits share one time-out, counted from the start of its connection (the
  // look-up included); a report's each get one of their own, since only a stall says the
  // printer has stopped.
  Clock::time_point stallDeadline() const {
    return pace_ == CommandPace::Report ? deadlineIn(timeoutMs_) : commandDeadline_;
  }
  // The printer has closed its side. Its system acknowledges what reaches it before its close,
  // so bytes still unacknowledged then are bytes it never took (it read a few, say, and closed):
  // the command has not reached it.
  WriteResult closedByPrinter() {
    if (acknowledged().acknowledged == sent_) {
      done_ = true;
      return WriteResult::accepted().spend();
    }
    return withTaken(
        WriteResult::deviceError(kOtherError, 0, "the printer closed the connection early"));
  }
  // What the printer has acknowledged so far. Our own end of file, sent after the last byte, is
  // one more in the system's count of unacknowledged bytes until the printer acknowledges it.
  AcknowledgedBytes acknowledged() const {
    std::uint64_t unacknowledged = static_cast<std::uint64_t>(unsentBytes());
    if (ended_ && unacknowledged > 0) --unacknowledged;
    return {sent_ - std::min(unacknowledged, sent_), sent_};
  }
  // The bytes the printer has not yet acknowledged; 0 when the system does not say.
  int unsentBytes() const {
    int bytes = 0;
    return ::ioctl(fd_, SIOCOUTQ, &bytes) == 0 ? bytes : 0;
  }
  void setLinger(bool reset) {
    const linger option{reset ? 1 : 0, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  }
  // A failed command ends its connection at once, and says how much of it the printer took.
  WriteResult withTaken(WriteResult report) {
    report.fault.taken = dropUntaken();
    return report.spend();
  }
  // A broken command ends its connection too: the next command starts on a fresh one.
  WriteResult broken(int error) {
    WriteResult report = linuxWriteReport(error, PrinterDeviceKind::Network, kNoPrinterStatus);
    if (error == kWriteTimedOut) report.fault.reason = printerDidNot("take a byte", timeoutMs_);
    return withTaken(std::move(report));
  }
  WriteResult notClosed() {
    return withTaken(
        WriteResult::deviceError(kNotReady, 0, printerDidNot("close the connection", timeoutMs_)));
  }

  int fd_;
  std::uint64_t sent_ = 0;  // the bytes the system took for the connection
  int timeoutMs_;
  Clock::time_point commandDeadline_;
  bool ended_ = false;  // our end of file is sent
  bool done_ = false;   // the printer closed its side having acknowledged every byte
  bool reset_ = false;  // the connection is reset; `taken_` says what the printer had by then
  AcknowledgedBytes taken_;
};

}  // namespace

BackendOpening openSocketPrinter(const NetworkPrinterAddress& address, int timeoutMs,
                                 HostLookup lookup) {
  const Clock::time_point deadline = deadlineIn(timeoutMs);
  const HostAddresses found =
      lookUpHost(address.host, address.port, address.numericHost, deadline, lookup);
  switch (found.outcome) {
    case HostAddresses::Outcome::Found:
      break;
    case HostAddresses::Outcome::Timeout:
      return BackendOpening::failed(
          {kNotReady, 0,
           notWithin("the look-up of " + address.host + " did not answer", timeoutMs)});
    case HostAddresses::Outcome::Stop:
      return BackendOpening::failed({kOtherError, EINTR, "stopped by a signal"});
    case HostAddresses::Outcome::Failed:
      return BackendOpening::failed({0, found.error, found.why});
  }
  int lastError = ETIMEDOUT;
  for (const addrinfo* a = found.list.get(); a != nullptr; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int error = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) error = finishConnect(fd, deadline);
    if (error == 0) {
      return BackendOpening::opened(std::make_unique<SocketPrinter>(fd, timeoutMs, deadline));
    }
    ::close(fd);
    lastError = error;
    if (error == EINTR) return BackendOpening::failed({kOtherError, EINTR, "stopped by a signal"});
    if (msLeft(deadline) == 0) break;
  }
  if (lastError == ETIMEDOUT) {
    return BackendOpening::failed(
        {kNotReady, ETIMEDOUT, printerDidNot("take the connection", timeoutMs)});
  }
  return BackendOpening::failed(
      {conditionsOfOpeningError(lastError), lastError, std::strerror(lastError)});
}

DestinationCheck checkSocketPrinter(const NetworkPrinterAddress& address, int timeoutMs,
                                    HostLookup lookup) {
  DestinationCheck check;
  check.facts.push_back({"network printer", address.host + " port " + address.port});
  const BackendOpening opening = openSocketPrinter(address, timeoutMs, lookup);
  if (!opening.backend) {
    check.fault = opening.fault;
    return check;
  }
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  char text[INET6_ADDRSTRLEN] = "";
  if (::getpeername(opening.backend->descriptor(), reinterpret_cast<sockaddr*>(&peer), &size) ==
      0) {
    const void* at =
        peer.ss_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
    ::inet_ntop(peer.ss_family, at, text, sizeof text);
  }
  check.facts.push_back({"connects", std::string("yes, to ") + text});
  check.ready = true;
  return check;
}

}  // namespace quill
