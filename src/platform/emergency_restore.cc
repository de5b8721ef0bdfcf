#include "platform/emergency_restore.h"

#include <atomic>

namespace quill::emergency {
namespace {

constexpr int kMaxSteps = 8;
// Lock-free slots, so that a signal arriving while a step is being added sees a consistent list.
std::atomic<Step> steps[kMaxSteps];

}  // namespace

void add(Step step) {
  for (auto& slot : steps) {
    Step empty = nullptr;
    if (slot.compare_exchange_strong(empty, step)) return;
  }
}

void remove(Step step) {
  for (auto& slot : steps) {
    Step expected = step;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void runAll() noexcept {
  for (int i = kMaxSteps - 1; i >= 0; --i) {
    if (Step step = steps[i].load()) step();
  }
}

}  // namespace quill::emergency
