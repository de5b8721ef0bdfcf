#include "destinations/socket_printer_posix.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "destinations/device_printer_linux.h"
#include "platform/deadline.h"
#include "platform/emergency_restore.h"

namespace quill {
namespace {

using Clock = DeadlineClock;

// One look-up, shared by the caller and the thread that makes it: getaddrinfo has no time-out
// of its own, so a resolver that never answers would hold the program for as long as the
// resolver's own retries take. Whichever side lets go last frees it.
struct Lookup {
  std::string host, port;
  addrinfo hints{};
  HostLookup lookup = nullptr;
  int wake = -1;  // an eventfd the thread writes once the answer is in
  // Set by the thread after status and result, which it never touches again.
  std::atomic<bool> done{false};
  int status = 0;
  addrinfo* result = nullptr;

  ~Lookup() {
    if (result) ::freeaddrinfo(result);
    if (wake >= 0) ::close(wake);
  }
};

struct LookupOutcome {
  int status = 0;  // getaddrinfo's, or EAI_AGAIN with timedOut
  bool timedOut = false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> found{nullptr, ::freeaddrinfo};
};

void* lookUpOnThread(void* handed) {
  const std::unique_ptr<std::shared_ptr<Lookup>> owned(
      static_cast<std::shared_ptr<Lookup>*>(handed));
  Lookup& l = **owned;
  addrinfo* result = nullptr;
  l.status = l.lookup(l.host.c_str(), l.port.c_str(), &l.hints, &result);
  l.result = result;
  l.done.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(l.wake, &one, sizeof one);
  return nullptr;
}

LookupOutcome lookUp(const NetworkPrinterAddress& address, HostLookup lookup,
                     Clock::time_point deadline) {
  LookupOutcome outcome;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: it drops ::1 on a machine whose only IPv6 address is the loopback one.
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  // An address needs no resolver, and so no thread.
  outcome.status = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  if (outcome.status == 0 || address.numericHost) {
    outcome.found.reset(found);
    return outcome;
  }

  auto shared = std::make_shared<Lookup>();
  shared->host = address.host;
  shared->port = address.port;
  shared->hints = hints;
  shared->hints.ai_flags = AI_NUMERICSERV;
  shared->lookup = lookup;
  shared->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared->wake < 0) {
    outcome.status = EAI_SYSTEM;
    return outcome;
  }
  // The thread takes no signal: every handler of the program runs on its main thread. A plain
  // pthread rather than std::thread, which would bring its error categories' initialisation into
  // every start of the program.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  auto* handed = new std::shared_ptr<Lookup>(shared);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int created = ::pthread_create(&thread, &attributes, lookUpOnThread, handed);
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (created != 0) {
    delete handed;
    errno = created;
    outcome.status = EAI_SYSTEM;
    return outcome;
  }

  for (;;) {
    pollfd p{shared->wake, POLLIN, 0};
    const int ready = ::poll(&p, 1, msLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    break;
  }
  if (!shared->done.load(std::memory_order_acquire)) {
    outcome.timedOut = true;
    outcome.status = EAI_AGAIN;
    return outcome;
  }
  outcome.status = shared->status;
  outcome.found.reset(std::exchange(shared->result, nullptr));
  return outcome;
}

// Waits for a non-blocking connect to finish; its result as an errno, 0 for connected.
int finishConnect(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, msLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ETIMEDOUT;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
  }
}

// How often the wait for a report's close looks whether the printer still takes bytes.
constexpr int kProgressCheckMs = 50;

// Why a command's wait ran out, in words; `what` is what was not done in time.
std::string notWithin(const char* what, int timeoutMs) {
  return std::string("the printer did not ") + what + " within " + std::to_string(timeoutMs) +
         " ms";
}

// A raw printer tells nothing about a job but by closing its side: it does that once it has read
// the whole stream (our end of file), so that close, not the kernel's taking of our bytes, is what
// says the command reached the printer. Bytes in the kernel's buffers when a printer resets, or
// never reads, are otherwise lost without a word.
class SocketPrinter : public PrinterBackend {
 public:
  SocketPrinter(int fd, int timeoutMs, Clock::time_point commandDeadline)
      : fd_(fd), timeoutMs_(timeoutMs), commandDeadline_(commandDeadline) {}
  ~SocketPrinter() override { ::close(fd_); }

  int descriptor() const override { return fd_; }
  void setRawMode() override {
    // Nagle's algorithm would hold a byte back until the last one is acknowledged.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  BlockResult writeBlock(std::span<const std::uint8_t> bytes) override {
    // A menu command's time-out bounds the whole of it; a report's, each stall.
    const BytesWritten offer =
        writeBytes(fd_, bytes, timeoutMs_, true,
                   pace_ == CommandPace::Report ? Clock::time_point::max() : commandDeadline_);
    if (!offer.error) return {WriteResult::accepted(), offer.taken};
    return {broken(*offer.error), offer.taken};
  }
  // Our end of file ends the job; the printer's end of file says it has read it all. What it
  // sends back meanwhile (status, PJL echoes) is read and dropped: left unread, it would fill
  // the printer's send buffer and could hold its close back.
  WriteResult endCommand() override {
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
    Clock::time_point deadline = stallDeadline();
    int unsent = unsentBytes();
    char discard[4096];
    for (;;) {
      if (emergency::pendingStop() != 0) return broken(EINTR);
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
      if (!waitFor(POLLIN, left)) {
        if (msLeft(deadline) > 0) continue;
        return notClosed();
      }
      const ssize_t got = ::recv(fd_, discard, sizeof discard, MSG_DONTWAIT);
      if (got == 0) return WriteResult::accepted().spend();
      if (got > 0) {
        // A printer that talks on and on does not get more than the command's time, nor a
        // report more than the time-out past the last of its bytes the printer took.
        if (msLeft(deadline) == 0) return notClosed();
        continue;
      }
      if (errno != EAGAIN && errno != EINTR) return broken(errno);
    }
  }

 private:
  // A menu command's waits share one time-out, counted from the start of its connection (the
  // look-up included); a report's each get one of their own, since only a stall says the
  // printer has stopped.
  Clock::time_point stallDeadline() const {
    return pace_ == CommandPace::Report ? deadlineIn(timeoutMs_) : commandDeadline_;
  }
  // Whether the socket became ready for `events` within waitMs; a stop of the program flagged
  // meanwhile ends the wait early, for the caller to see.
  bool waitFor(short events, int waitMs) const {
    pollfd p[2] = {{fd_, events, 0}, {emergency::stopDescriptor(), POLLIN, 0}};
    return ::poll(p, p[1].fd >= 0 ? 2 : 1, waitMs) > 0 && p[0].revents != 0;
  }
  // The bytes the printer has not yet acknowledged; 0 when the system does not say.
  int unsentBytes() const {
    int bytes = 0;
    return ::ioctl(fd_, SIOCOUTQ, &bytes) == 0 ? bytes : 0;
  }
  // A broken command ends its connection too: the next command starts on a fresh one.
  WriteResult broken(int error) const {
    WriteResult report = linuxWriteReport(error, PrinterDeviceKind::Network, kNoPrinterStatus);
    if (error == kWriteTimedOut) report.fault.reason = notWithin("take the bytes", timeoutMs_);
    return report.spend();
  }
  WriteResult notClosed() const {
    return WriteResult::deviceError(kNotReady, 0, notWithin("close the connection", timeoutMs_))
        .spend();
  }

  int fd_;
  int timeoutMs_;
  Clock::time_point commandDeadline_;
};

}  // namespace

BackendOpening openSocketPrinter(const NetworkPrinterAddress& address, int timeoutMs,
                                 HostLookup lookup) {
  const Clock::time_point deadline = deadlineIn(timeoutMs);
  LookupOutcome found = lookUp(address, lookup, deadline);
  if (found.timedOut) {
    return BackendOpening::failed({kNotReady, 0, "no answer to the look-up of " + address.host});
  }
  if (found.status != 0) {
    return BackendOpening::failed(
        {0, 0, found.status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(found.status)});
  }
  int lastError = ETIMEDOUT;
  for (const addrinfo* a = found.found.get(); a != nullptr; a = a->ai_next) {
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
    if (msLeft(deadline) == 0) break;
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
