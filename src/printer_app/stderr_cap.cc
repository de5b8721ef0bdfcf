/*
 * Moves descriptor 2 onto a pipe, from which a detached thread copies to the original standard
 * error as much as ErrorBudget allows. flushStandardError closes the pipe's write side and waits
 * for drained, which the thread sets at end of file.
 */
#include "printer_app/stderr_cap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace quill::printer_app {

std::size_t ErrorBudget::take(std::size_t size, std::int64_t now, std::string& note) {
  // A window opens at the first write after the last one ran out, not on a fixed beat: with 60
  // seconds, one opened at 1000 holds through 1059.
  if (start_ < 0 || now >= start_ + window_) {
    if (dropped_ > 0) {
      note = "[standard error: " + std::to_string(dropped_) + " bytes dropped]\n";
    }
    start_ = now;
    used_ = 0;
    dropped_ = 0;
  }
  // used_ never exceeds budget_, so the subtraction cannot wrap: a budget of 100 with 60 used
  // passes 40 of 60 bytes and drops 20.
  const std::size_t passed = std::min(size, budget_ - used_);
  used_ += passed;
  dropped_ += size - passed;
  return passed;
}

namespace {

std::atomic<bool> capped{false};
std::atomic<bool> drained{false};

}  // namespace

bool capStandardError(std::size_t budget) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  // Kept before dup2 replaces descriptor 2, and numbered 3 or higher to stay clear of the standard
  // ones.
  const int original = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (original < 0 || ::dup2(ends[1], STDERR_FILENO) < 0) {
    if (original >= 0) ::close(original);
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  ::close(ends[1]);
  ::fcntl(STDERR_FILENO, F_SETFL, ::fcntl(STDERR_FILENO, F_GETFL) | O_NONBLOCK);
  std::thread([reader = ends[0], original, budget] {
    ErrorBudget limit(budget, 60);
    std::vector<char> block(65536);
    const auto send = [original](const char* bytes, std::size_t size) {
      while (size > 0) {
        const ssize_t put = ::write(original, bytes, size);
        if (put <= 0) return;
        bytes += put;
        size -= static_cast<std::size_t>(put);
      }
    };
    for (ssize_t got; (got = ::read(reader, block.data(), block.size())) != 0;) {
      if (got < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::string note;
      const std::size_t passed =
          limit.take(static_cast<std::size_t>(got), std::time(nullptr), note);
      send(note.data(), note.size());
      send(block.data(), passed);
    }
    drained = true;
  }).detach();
  capped = true;
  return true;
}

void flushStandardError() {
  if (!capped) return;
  // Replacing descriptor 2 drops this process's last write end, so the reader meets end of file
  // after the remaining bytes; if a child still holds one, the deadline ends the wait.
  const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (none < 0) return;
  ::dup2(none, STDERR_FILENO);
  ::close(none);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!drained && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace quill::printer_app
