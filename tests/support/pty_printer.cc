/*
 * Holds both ends of a pty pair: the program writes to the slave by its path, and the test reads
 * from the master. fillBuffer() stuffs the line through the object's own slave descriptor and
 * counts the filler in filler_; read() takes that many bytes off the front before it hands out
 * any, which works because the line keeps its order.
 */
#include "support/pty_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quill::testing {

PtyPrinter::PtyPrinter(Line line) {
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("pty printer: openpty: ") + std::strerror(errno));
  }
  // Non-blocking on both ends: discard() stops when the master is empty, and fillBuffer() learns
  // from EAGAIN that the line is full. A program that opens path() gets its own open file, without
  // this flag.
  for (int fd : {master_, slave_}) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  // With a new pty's modes, "\n" written to the slave would reach the master as "\r\n".
  if (line == Line::Raw) {
    termios raw{};
    ::tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
  }
  path_ = ::ptsname(master_);
}

PtyPrinter::~PtyPrinter() {
  if (master_ >= 0) ::close(master_);
  ::close(slave_);
}

termios PtyPrinter::settings() const {
  termios modes{};
  ::tcgetattr(slave_, &modes);
  return modes;
}

std::string PtyPrinter::read(int waitMs) {
  std::string got;
  if (master_ < 0) return got;
  int wait = waitMs;
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, wait) <= 0) break;
    char bytes[4096];
    ssize_t n = ::read(master_, bytes, sizeof bytes);
    if (n <= 0) break;
    // With 5000 filler bytes ahead, a chunk of 4096 is skipped whole and leaves 904; of a next
    // chunk of 1000, the last 96 are kept.
    std::size_t skip = std::min(filler_, static_cast<std::size_t>(n));
    filler_ -= skip;
    got.append(bytes + skip, static_cast<size_t>(n) - skip);
    // Filler alone does not shorten the wait: the 50 ms gap applies from the first real byte.
    if (!got.empty()) wait = 50;
  }
  return got;
}

std::string PtyPrinter::readAtLeast(std::size_t count, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  std::string got;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < count && Clock::now() < end) {
    // Rounded up, so that a last fraction of a millisecond still waits instead of polling with 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    got += read(static_cast<int>(std::min<std::int64_t>(left, 100)));
  }
  return got;
}

void PtyPrinter::fillBuffer() {
  // The kernel moves bytes on from the slave's side in the background and keeps them in blocks,
  // so room comes back in odd amounts: write smaller and smaller pieces until none goes in for a
  // while, down to single bytes.
  const std::string block(4096, 'F');
  for (std::size_t piece = block.size(); piece > 0; piece /= 2) {
    // Three refusals in a row, 10 ms apart, end a size; the 13 sizes from 4096 down to 1 thus take
    // about 390 ms at the least.
    for (int refused = 0; refused < 3;) {
      ssize_t n = ::write(slave_, block.data(), piece);
      if (n > 0) {
        filler_ += static_cast<size_t>(n);
        refused = 0;
      } else if (n < 0 && errno == EAGAIN) {
        ++refused;
        ::poll(nullptr, 0, 10);
      } else if (!(n < 0 && errno == EINTR)) {
        return;
      }
    }
  }
}

void PtyPrinter::discard() {
  char bytes[4096];
  if (master_ < 0) return;
  while (::read(master_, bytes, sizeof bytes) > 0) {
  }
  // The count goes with the bytes, or the next read() would cut off the start of the program's own
  // output.
  filler_ = 0;
}

void PtyPrinter::unplug() {
  if (master_ < 0) return;
  ::close(master_);
  master_ = -1;
}

}  // namespace quill::testing
