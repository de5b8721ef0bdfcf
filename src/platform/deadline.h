// Deadlines for the waits on a printer: each wait is given what is left of one time-out.
#pragma once

#include <chrono>

namespace quill {

using DeadlineClock = std::chrono::steady_clock;

inline DeadlineClock::time_point deadlineIn(int milliseconds) {
  return DeadlineClock::now() + std::chrono::milliseconds(milliseconds);
}

// Milliseconds left to the deadline, rounded up so that a wait never ends just short of it.
inline int msLeft(DeadlineClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - DeadlineClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace quill
