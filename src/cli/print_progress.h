// The status line of a print on a terminal's standard error: what is being printed, how far it
// has got and how fast, or that the last byte is out and the printer is still at work.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

struct PrintProgress {
  std::string_view file;                // as shown: escaped already
  std::uint64_t sent = 0;               // bytes of the file the printer took
  std::optional<std::uint64_t> total;   // the file's size, when it has one
  std::chrono::duration<double> spent;  // since the print began
  bool waiting = false;                 // every byte is out; the printer has yet to finish
  std::string_view message;             // the destination's words while waiting, if any
};

// The line, at most `width` columns ("report.txt: 1.2 MiB of 4.0 MiB, 30%, 850 KiB/s").
std::string progressText(const PrintProgress& progress, std::size_t width);

// "512 B", "1.5 KiB", "64.0 MiB".
std::string byteSize(std::uint64_t bytes);

// When the line is drawn: not before the print has run for a second, so that a short one never
// shows it, and then at most ten times a second.
class ProgressPace {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressPace(Clock::time_point start) : start_(start) {}

  // Whether to draw at `now`; a draw is counted when it says so.
  bool due(Clock::time_point now);
  // Whether the line has been drawn at all (and so wants clearing at the end).
  bool shown() const { return last_.has_value(); }
  Clock::time_point start() const { return start_; }

 private:
  Clock::time_point start_;
  std::optional<Clock::time_point> last_;
};

}  // namespace quill
