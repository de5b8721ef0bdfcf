/*
 * A raw network printer on the loopback address, run by one thread that accepts a connection,
 * gathers its bytes and files them as one job when the connection ends. Once the thread runs, the
 * listening socket, the connection and bytes_ are used by it alone; the test's calls leave
 * requests under mutex_, wake it through an eventfd and wait on changed_ for the outcome. The port
 * chosen at the first listen is kept, so the address stays the same over stop() and start().
 */
#include "support/raw_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace quill::testing {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Listens before the thread starts, so setting() has the real port as soon as the object exists.
// If that fails no thread is made, and start() gives false from then on.
RawPrinter::RawPrinter(RawPrinterOptions options) : options_(options) {
  listener_ = listen();
  if (listener_ < 0) return;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  listening_ = true;
  thread_ = std::thread([this] { serve(); });
}

// The thread must have ended before wakeFd_ is closed, as it polls that descriptor until its last
// round.
RawPrinter::~RawPrinter() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake();
    thread_.join();
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::string RawPrinter::setting() const {
  return std::string("socket://") + (options_.ipv6 ? "[::1]" : "127.0.0.1") + ":" +
         std::to_string(port_);
}

std::vector<std::string> RawPrinter::jobs() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

// Counts all jobs since the object was made, so it returns at once if n have already come in.
bool RawPrinter::waitForJobs(std::size_t n, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return jobs_.size() >= n; });
}

int RawPrinter::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool RawPrinter::waitForConnections(int n, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return connections_ >= n; });
}

// Returns when the thread has closed its listener, or after 5 seconds. An open connection is ended
// first, so its bytes are in jobs() by then.
void RawPrinter::stop() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  wantListening_ = false;
  wake();
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !listening_; });
}

bool RawPrinter::start() {
  if (!thread_.joinable()) return false;
  std::unique_lock lock(mutex_);
  wantListening_ = true;
  // listening_ alone could not tell "not tried yet" from "tried and failed", being false in both
  // cases. The request gets a number, and the wait ends when the thread has answered that number.
  ++startRequests_;
  wake();
  // The thread answers every request, in a few microseconds; the time-out only guards a bug.
  changed_.wait_for(lock, std::chrono::seconds(5),
                    [&] { return startsAnswered_ == startRequests_; });
  return listening_;
}

// Gives the listening descriptor, or -1 if any step fails. Run by the constructor first, and by
// the thread for each restart.
int RawPrinter::listen() {
  const int fd = ::socket(options_.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A restarted printer takes its old port while connections it closed are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage address{};
  socklen_t size = 0;
  if (options_.ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(static_cast<std::uint16_t>(port_));
    size = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<std::uint16_t>(port_));
    size = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return -1;
  }
  // Port 0 the first time: the kernel picks a free one, so tests side by side never meet.
  if (port_ == 0) {
    // Kept for later calls: a restart binds this same port, and fails if something else has taken
    // it meanwhile.
    port_ = ntohs(options_.ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  return fd;
}

// The eventfd adds up what is written, so several wakes before the thread looks become a single
// one; the requests themselves are in the fields under mutex_.
void RawPrinter::wake() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Each connection gives exactly one job, an empty one if no byte arrived. The job is stored before
// the waiters are notified.
void RawPrinter::finishJob() {
  // What has arrived counts, even when the printer, not the other end, ends the connection:
  // otherwise a stop() just after a send would lose bytes or not, as the thread's timing fell.
  int queued = 0;
  if (::ioctl(connection_, FIONREAD, &queued) == 0 && queued > 0) {
    std::string rest(static_cast<std::size_t>(queued), '\0');
    const ssize_t n = ::read(connection_, rest.data(), rest.size());
    if (n > 0) bytes_.append(rest, 0, static_cast<std::size_t>(n));
  }
  ::close(connection_);
  connection_ = -1;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(bytes_));
  }
  // A moved-from string has no guaranteed content, so it is emptied before the next connection
  // adds to it.
  bytes_.clear();
  changed_.notify_all();
}

// Each round copies the requests, brings the listener into line with them, publishes the result,
// then waits for a single event. Sockets are handled without the lock, so jobs() and the like
// never wait for the network.
void RawPrinter::serve() {
  Clock::time_point lastByte{};
  int startsAnswered = 0;
  for (;;) {
    bool quit = false;
    bool wantListening = true;
    int startRequests = 0;
    {
      std::lock_guard lock(mutex_);
      quit = quit_;
      wantListening = wantListening_;
      startRequests = startRequests_;
    }
    if (quit) break;
    if (!wantListening && listener_ >= 0) {
      // Before the listener goes and listening_ turns false, so that stop() returns with the job
      // already filed.
      if (connection_ >= 0) finishJob();
      ::close(listener_);
      listener_ = -1;
    } else if (wantListening && listener_ < 0) {
      // If this fails, listener_ stays -1 and each later round tries again.
      listener_ = listen();
    }
    // An unanswered request is published even when the state is unchanged, or a start() whose
    // listen failed would wait out its 5 seconds.
    if (listening_ != (listener_ >= 0) || startsAnswered != startRequests) {
      startsAnswered = startRequests;
      {
        std::lock_guard lock(mutex_);
        listening_ = listener_ >= 0;
        startsAnswered_ = startsAnswered;
      }
      changed_.notify_all();
    }

    // poll() passes over a descriptor of -1, so a stopped printer waits for a wake alone.
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, POLLIN, 0}};
    // One connection at a time, as a raw printer: the next waits in the backlog.
    fds[1].fd = connection_ >= 0 ? connection_ : listener_;
    int timeoutMs = -1;
    if (connection_ >= 0 && options_.closeIdleAfterMs > 0) {
      const auto idleEnd = lastByte + std::chrono::milliseconds(options_.closeIdleAfterMs);
      // With closeIdleAfterMs 200 and the last byte 150 ms ago, this waits 50 ms. Rounding up
      // keeps a connection from being closed a fraction early, and the floor of 0 keeps a passed
      // deadline from becoming an endless wait.
      timeoutMs = static_cast<int>(std::max<std::int64_t>(
          0, std::chrono::ceil<std::chrono::milliseconds>(idleEnd - Clock::now()).count()));
    }
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0) continue;  // EINTR
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      // Reading sets the eventfd back to zero; otherwise every later poll() would return at once.
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
    }
    if (ready == 0 && connection_ >= 0) {
      finishJob();  // idle for closeIdleAfterMs
      continue;
    }
    // Only a wake came: go round again to look at the requests.
    if (fds[1].fd < 0 || fds[1].revents == 0) continue;
    if (connection_ < 0) {
      // Non-blocking, so that a read with nothing there returns EAGAIN instead of holding up the
      // thread and any stop() waiting for it.
      connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection_ < 0) continue;
      // The idle time runs from the accept, so a connection that never sends anything is closed as
      // well.
      lastByte = Clock::now();
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      changed_.notify_all();
      continue;
    }
    char buffer[65536];
    const ssize_t n = ::read(connection_, buffer, sizeof buffer);
    if (n > 0) {
      bytes_.append(buffer, static_cast<std::size_t>(n));
      lastByte = Clock::now();
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      finishJob();  // end of file, or reset by the other end
    }
  }
  if (connection_ >= 0) finishJob();
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace quill::testing
