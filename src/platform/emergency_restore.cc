#include "platform/emergency_restore.h"

#include <signal.h>

#include <atomic>

namespace quill::emergency {
namespace {

constexpr int kMaxSteps = 8;
constexpr int kFatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction foundActions[std::size(kFatal)];

void restoreAndReraise(int signal) {
  runAll();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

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

FatalSignalGuard::FatalSignalGuard() {
  struct sigaction action {};
  action.sa_handler = restoreAndReraise;
  sigfillset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kFatal); ++i) {
    ::sigaction(kFatal[i], &action, &foundActions[i]);
  }
}

FatalSignalGuard::~FatalSignalGuard() {
  for (std::size_t i = 0; i < std::size(kFatal); ++i) {
    ::sigaction(kFatal[i], &foundActions[i], nullptr);
  }
}

}  // namespace quill::emergency
