/*
 * Listens on loopback and serves connections one after another on a background thread, spoiling
 * the first ones in the way the test chose. The thread hands the bytes of each ended connection to
 * finish(), which stores them under the mutex and wakes waitForJobs(). Its waits go through
 * waitReadable(), which also watches an eventfd, so the destructor can break into them and join
 * the thread.
 */
#include "support/faulty_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace quill::testing {

FaultyPrinter::FaultyPrinter(NetworkFault fault) : fault_(std::move(fault)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Set on the listening socket before listen(), since accepted connections inherit the size from
  // it.
  if (fd >= 0 && fault_.receiveBuffer) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &fault_.receiveBuffer, sizeof fault_.receiveBuffer);
  }
  // Port 0: the kernel picks a free one, so tests side by side never meet.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  // Stored only once the socket is bound and listening, which is what ok() reports. The thread
  // starts last, as it uses both descriptors.
  listener_ = fd;
  port_ = ntohs(address.sin_port);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { serve(); });
}

FaultyPrinter::~FaultyPrinter() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    // Joined before the descriptors are closed, because the thread may still be polling them.
    thread_.join();
  }
  if (stopFd_ >= 0) ::close(stopFd_);
  if (listener_ >= 0) ::close(listener_);
}

std::string FaultyPrinter::setting() const { return "socket://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> FaultyPrinter::jobs() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

bool FaultyPrinter::waitForJobs(std::size_t n, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  // Counts all jobs since the start, not new ones: to wait for a second job, ask for 2. False
  // means the time ran out first.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return jobs_.size() >= n; });
}

int FaultyPrinter::resets() const {
  std::lock_guard lock(mutex_);
  return resets_;
}

void FaultyPrinter::finish(std::string job, bool reset) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Changed under the same lock as the job list, so a test that has seen a job also sees its
    // reset counted.
    resets_ += reset ? 1 : 0;
  }
  changed_.notify_all();
}

int FaultyPrinter::waitReadable(int fd, int timeoutMs) const {
  for (;;) {
    // poll() skips a negative descriptor, so callers pass -1 as fd to get a pause that the stop
    // can cut short.
    pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd, POLLIN, 0}};
    const int ready = ::poll(p, 2, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // The stop is looked at first and wins over waiting data. Nothing reads the eventfd, so once
    // written it ends every later wait too.
    if (p[0].revents) return -1;
    return ready > 0 ? 1 : 0;
  }
}

void FaultyPrinter::serve() {
  for (int served = 0;; ++served) {
    if (waitReadable(listener_, -1) < 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // With faultyConnections 1, only connection 0 gets the fault.
    const bool go = serveConnection(connection, served < fault_.faultyConnections);
    if (!go) return;
  }
}

bool FaultyPrinter::serveConnection(int connection, bool faulty) {
  std::string job;
  auto end = [&](bool reset) {
    if (reset) {
      // Linger with no time: the close sends RST and drops whatever is still unread.
      const linger now{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::close(connection);
    // Recorded after the close, so a test woken by the job finds the connection already closed
    // here. A reset made by this side is not counted in resets_. The job is moved away, so callers
    // must return right after.
    finish(std::move(job));
  };
  if (faulty && !fault_.reply.empty()) {
    [[maybe_unused]] const ssize_t n =
        ::send(connection, fault_.reply.data(), fault_.reply.size(), MSG_NOSIGNAL);
  }
  if (faulty && fault_.neverReads) {
    // Held, unread, until the next connection arrives or the printer stops.
    const int next = waitReadable(listener_, -1);
    end(false);
    return next >= 0;
  }
  char buffer[65536];
  bool stalled = false;
  for (;;) {
    if (waitReadable(connection, -1) < 0) {
      end(false);
      return false;
    }
    std::size_t want = faulty ? std::min(sizeof buffer, fault_.readChunk) : sizeof buffer;
    // Cuts the read so that it stops exactly at the threshold: with resetAfter 1000 and 900 bytes
    // in, at most 100 are asked for.
    if (faulty && fault_.resetAfter - job.size() < want) want = fault_.resetAfter - job.size();
    if (faulty && fault_.halfCloseAfter - job.size() < want) {
      want = fault_.halfCloseAfter - job.size();
    }
    // Without the stalled flag, the read after the stall would ask for 0 bytes, and its result of
    // 0 would pass for the end of the connection.
    if (faulty && !stalled && fault_.stallAfter - job.size() < want) {
      want = fault_.stallAfter - job.size();
    }
    const ssize_t n = ::recv(connection, buffer, want, 0);
    if (n > 0) {
      job.append(buffer, static_cast<std::size_t>(n));
      if (faulty && job.size() >= fault_.resetAfter) {
        end(true);
        return true;
      }
      if (faulty && !stalled && job.size() >= fault_.stallAfter) {
        stalled = true;
        // Nothing is read meanwhile, so the sender can go on only until the kernel's buffers are
        // full.
        if (waitReadable(-1, fault_.stallMs) < 0) {
          end(false);
          return false;
        }
        continue;
      }
      if (faulty && job.size() >= fault_.halfCloseAfter) {
        ::shutdown(connection, SHUT_WR);
        const int next = waitReadable(listener_, -1);
        end(false);
        return next >= 0;
      }
      if (faulty && fault_.readPauseMs > 0 && waitReadable(-1, fault_.readPauseMs) < 0) {
        end(false);
        return false;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ECONNRESET) {
      ::close(connection);
      // Calls finish() directly, as end() would not count the reset; the bytes that came before it
      // are kept as the job.
      finish(std::move(job), true);
      return true;
    }
    break;  // end of file, or an error
  }
  if (faulty && fault_.closeDelayMs > 0 && waitReadable(-1, fault_.closeDelayMs) < 0) {
    end(false);
    return false;
  }
  end(false);
  return true;
}

}  // namespace quill::testing
