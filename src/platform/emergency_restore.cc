/*
 * Keeps a small table of restoration steps and runs them before a fatal signal ends the process.
 * The guard's handler first asks deferStop(): with no deferral alive it runs the steps and raises
 * the signal again; otherwise the signal is only recorded, and the code that waits ends the run
 * later through endByStopSignal(). The state is process-wide and mostly atomic, since a handler
 * can reach no object.
 */
#include "platform/emergency_restore.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace quill::emergency {
namespace {

constexpr int kMaxSteps = 8;
constexpr int kFatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction foundActions[std::size(kFatal)];

std::atomic<int> deferrals{0};
std::atomic<int> pendingSignal{0};
std::atomic<int> stopFd{-1};
// sig_atomic_t, an int here, is what a handler may write and a plain read may see.
volatile sig_atomic_t stopSeen = 0;

void restoreAndReraise(int signal) {
  if (deferStop(signal)) return;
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

StopDeferral::StopDeferral() noexcept {
  // Opened before the count goes up, so a handler that sees this deferral also finds the
  // descriptor; later deferrals reuse it.
  if (stopFd.load() < 0) stopFd.store(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  deferrals.fetch_add(1);
}

StopDeferral::~StopDeferral() { deferrals.fetch_sub(1); }

bool deferStop(int sig) noexcept {
  if (deferrals.load() <= 0) return false;
  int expected = 0;
  // Succeeds only from 0, so the first signal stays: SIGINT followed by SIGTERM leaves SIGINT
  // pending.
  pendingSignal.compare_exchange_strong(expected, sig);
  stopSeen = 1;
  // The write below may change errno under the code the signal interrupted.
  const int savedErrno = errno;
  if (const int fd = stopFd.load(); fd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  }
  errno = savedErrno;
  return true;
}

int pendingStop() noexcept { return pendingSignal.load(); }

int stopDescriptor() noexcept { return stopFd.load(); }

int* stopFlag() noexcept { return const_cast<int*>(&stopSeen); }

void endByStopSignal() {
  const int sig = pendingSignal.load();
  runAll();
  ::signal(sig, SIG_DFL);
  // A blocked signal would stay pending after raise(), so it is unblocked first; if the process
  // still survives, SIGTERM (15) gives exit status 143.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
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
