/*
 * Pins the text failureMessage() builds, with and without a known total, and checks that an escape
 * character in the reason comes out printable.
 */
#include "printer_app/job_outcome.h"

#include <gtest/gtest.h>

#include "platform/printer_port.h"

namespace quill::printer_app {
namespace {

TEST(JobOutcome, TheMessageNamesTheFailureTheReasonAndHowFarItGot) {
  EXPECT_EQ(failureMessage(kPaperOut, "No space left on device", 1234, 5678),
            "Out of paper (No space left on device): the printer took 1234 of 5678 bytes, which "
            "may print; the job is not printed again unless it is sent again");
  // An empty reason leaves out the parentheses, and one byte is singular only while no total is
  // given.
  EXPECT_EQ(failureMessage(kOtherError, "", 1, std::nullopt),
            "Device I/O error: the printer took 1 byte, which may print; the job is not printed "
            "again unless it is sent again");
  // The system's words are shown, never obeyed.
  EXPECT_EQ(failureMessage(kNotReady, "gone\x1B[2J", 0, std::nullopt).substr(0, 26),
            "Device timeout (gone\\e[2J)");
}

}  // namespace
}  // namespace quill::printer_app
