// Deadlines for the waits on a printer: each wait is given what is left of one time-out.
#pragma once

#include <chrono>
#include <climits>

namespace quill {

using DeadlineClock = std::chrono::steady_clock;

inline DeadlineClock::time_point deadlineIn(int milliseconds) {
  return DeadlineClock::now() + std::chrono::milliseconds(milliseconds);
}

// Milliseconds left to the deadline, rounded up so that a wait never ends just short of it; a
// deadline too far off for an int (none at all: time_point::max()) gives INT_MAX.
inline int msLeft(DeadlineClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - DeadlineClock::now());
  if (left.count() <= 0) return 0;
  return left.count() < INT_MAX ? static_cast<int>(left.count()) : INT_MAX;
}

}  // namespace quill
