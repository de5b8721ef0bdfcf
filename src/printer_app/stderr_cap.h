// The server's standard error, bounded as its log is: a library that writes to it without end
// (libpng's errors, megabytes a second from one bad image) would fill the disk of whoever
// keeps it (a journal, a file). What goes past the budget of a window is dropped, and the next
// window says how much.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quill::printer_app {

// How much of standard error passes: `budget` bytes in each window of `windowSeconds`. Pure:
// the time is given.
class ErrorBudget {
 public:
  ErrorBudget(std::size_t budget, std::int64_t windowSeconds)
      : budget_(budget), window_(windowSeconds) {}
  // Of `size` bytes written at `now` (seconds), how many pass; `note` gets a line to write
  // first, saying how much the last window dropped, when this is the first write of a window
  // after one that dropped some.
  std::size_t take(std::size_t size, std::int64_t now, std::string& note);

 private:
  std::size_t budget_;
  std::int64_t window_;
  std::int64_t start_ = -1;
  std::size_t used_ = 0;
  std::uint64_t dropped_ = 0;
};

// Puts standard error behind a pipe whose reader passes `budget` bytes a minute to where it
// went before; a writer never waits on it (what the pipe cannot take is dropped). False when
// it cannot, standard error then left as it was.
bool capStandardError(std::size_t budget);

// At the server's end, before _exit: what the pipe still holds is passed on (within a second).
void flushStandardError();

}  // namespace quill::printer_app
