/*
 * Checks, in child processes, that a fatal signal is held back while a deferral lives and
 * otherwise ends the process at once. A child that goes wrong exits with a code instead of dying
 * by the signal, so the parent can judge it by its wait status.
 */
#include "platform/emergency_restore.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/script_run.h"

namespace quill::emergency {
namespace {

int stepsRun = 0;
void countStep() noexcept { ++stepsRun; }

// In a child: the program's own signal handling is process-wide.
int statusOfChild(const std::function<void()>& body) {
  return testing::runInChild([&] {
           body();
           return 0;
         })
      .waitStatus;
}

TEST(StopDeferral, ASignalWhileDeferringIsFlaggedThenEndsTheProgramByItself) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    const int status = statusOfChild([sig] {
      FatalSignalGuard guard;
      add(countStep);
      StopDeferral deferral;
      ::raise(sig);
      // Still running: only flagged, and the wait's descriptor says so.
      pollfd fd{stopDescriptor(), POLLIN, 0};
      // Zero time-out: the descriptor must be readable already, and no step may have run yet.
      if (pendingStop() != sig || ::poll(&fd, 1, 0) != 1 || stepsRun != 0) ::_exit(3);
      endByStopSignal();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << " status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
  }
}

// The inner scope brings the deferral count back to 0 before the raise, so the handler takes its
// immediate path.
TEST(StopDeferral, WithoutADeferralASignalEndsTheProgramAtOnce) {
  const int status = statusOfChild([] {
    FatalSignalGuard guard;
    { StopDeferral over; }
    ::raise(SIGTERM);
    ::_exit(3);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace quill::emergency
