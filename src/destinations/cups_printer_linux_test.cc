// What the CUPS backend reads from a server's answers: the reasons of a job that stopped and of a
// printer, and a refused cancel. The backend against a real scheduler is tested in
// tests/cups_printer_channel_test.cc.
#include "destinations/cups_printer_linux.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill {
namespace {

TEST(CupsJobReasons, AStoppedJobsReasonsGiveItsFailure) {
  struct Case {
    std::vector<std::string> reasons;
    unsigned conditions;
  } cases[] = {
      {{"media-empty-error"}, kPaperOut},
      {{"job-stopped", "media-needed"}, kPaperOut},
      {{"media-empty-warning", "offline-report"}, kPaperOut | kNotReady},
      {{"offline-report"}, kNotReady},
      {{"timed-out"}, kNotReady},
      {{"connecting-to-device"}, kNotReady},
      {{"marker-supply-empty-error"}, kWriteFault},
      {{"media-emptying"}, kWriteFault},
      {{"none"}, kWriteFault},
      {{}, kWriteFault},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conditionsOfStoppedJob(c.reasons), c.conditions)
        << (c.reasons.empty() ? "" : c.reasons[0]);
  }
  // A job cancelled at the time-out without a reason that names a fault timed out.
  EXPECT_EQ(conditionsOfStoppedJob({}, kNotReady), kNotReady);
  EXPECT_EQ(conditionsOfStoppedJob({"job-incoming"}, kNotReady), kNotReady);
  EXPECT_EQ(conditionsOfStoppedJob({"cover-open-error"}, kNotReady), kWriteFault);
}

// What keeps a printer that is processing a job from printing it, and what does not.
TEST(CupsJobReasons, OnlyAReasonThatStopsThePrinterStopsAProcessingJob) {
  for (const char* stops :
       {"offline-report", "paused", "media-empty-error", "media-needed", "connecting-to-device",
        "cover-open-error", "processing-stopped", "printer-stopped"}) {
    EXPECT_TRUE(reasonStopsTheJob(stops)) << stops;
  }
  for (const char* goes : {"job-printing", "toner-low-warning", "media-low-report", "none",
                           "job-incoming", "offline-ish"}) {
    EXPECT_FALSE(reasonStopsTheJob(goes)) << goes;
  }
}

// A cancel refused because the job had just completed is done, not a failure; refused for
// another reason, the state asked again says what the job is.
TEST(CupsCancel, ARefusedCancelIsJudgedByTheJobsStateAskedAgain) {
  // The job-state values of IPP (RFC 8011, 5.3.7).
  enum : int { kPending = 3, kHeld, kProcessing, kStopped, kCanceled, kAborted, kCompleted };
  const struct {
    bool gone;
    int state;
    bool documentAccepted;
    Cancelled outcome;
  } cases[] = {
      {false, kCompleted, true, Cancelled::Completed},
      {true, 0, true, Cancelled::Gone},  // printed, or removed: for the caller to judge
      {true, 0, false, Cancelled::Yes},  // gone before its document: nothing printed
      {false, kCanceled, true, Cancelled::Yes},
      {false, kAborted, true, Cancelled::Yes},
      {false, kPending, true, Cancelled::Refused},
      {false, kHeld, true, Cancelled::Refused},
      {false, kProcessing, true, Cancelled::Refused},
      {false, kStopped, true, Cancelled::Refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(afterRefusedCancel(c.gone, c.state, c.documentAccepted), c.outcome)
        << c.gone << " " << c.state << " " << c.documentAccepted;
  }
}

}  // namespace
}  // namespace quill
