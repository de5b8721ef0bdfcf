// The tests' one poll loop, for what gives no event to wait on (a scheduler's job list, a file
// another process writes, a process's state in /proc).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quill::testing {

// Asks `done` until it holds or timeoutMs have passed, running `between` after each no (a
// program's output read meanwhile, say); whether it held. `done` is asked once more at the end,
// so that a slow `between` cannot make it miss what came just before the time-out.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs,
                      const std::function<void()>& between) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    between();
  }
  return done();
}

// The same with a pause of pauseMs between two questions.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000, int pauseMs = 5) {
  return waitUntil(done, timeoutMs,
                   [pauseMs] { std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs)); });
}

}  // namespace quill::testing
