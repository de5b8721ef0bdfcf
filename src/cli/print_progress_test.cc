/*
 * Pins the status line's exact text, the wording of byte sizes and the moments at which the line
 * may be drawn. The text cases feed a filled-in progress record and a width to the formatter and
 * compare whole strings, so a change in rounding, order or punctuation shows. The pace test passes
 * its own time points, so nothing sleeps or depends on the machine's speed.
 */
#include "cli/print_progress.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

using namespace std::chrono_literals;

// Percentages are cut, not rounded: 1258291 of 4194304 bytes is just under 30%, so the line says
// 29%.
TEST(PrintProgress, TheLineSaysHowFarAndHowFast) {
  struct Case {
    PrintProgress progress;
    std::size_t width;
    std::string line;
  } cases[] = {
      {{"report.txt", 1258291, 4194304, 2s, false, ""},
       79,
       "report.txt: 1.2 MiB of 4.0 MiB, 29%, 614.4 KiB/s"},
      {{"standard input", 700, std::nullopt, 2s, false, ""}, 79, "standard input: 700 B, 350 B/s"},
      {{"empty", 0, 0, 1s, false, ""}, 79, "empty: 0 B of 0 B, 100%, 0 B/s"},
      {{"report.txt", 4194304, 4194304, 3s, true, ""},
       79,
       "report.txt: 4.0 MiB sent, waiting for the printer"},
      {{"report.txt", 4194304, 4194304, 3s, true, "The printer is not responding."},
       100,
       "report.txt: 4.0 MiB sent, waiting for the printer: The printer is not responding."},
      // A long name gives way to the figures, keeping its end; a long message is cut.
      {{"/home/user/reports/2024/quarterly-report-final.txt", 1024, 2048, 1s, false, ""},
       50,
       "...t-final.txt: 1.0 KiB of 2.0 KiB, 50%, 1.0 KiB/s"},
      {{"r\xC3\xA9sum\xC3\xA9.txt", 5, 10, 1s, true, "a very long message from the server"},
       60,
       "r\xC3\xA9sum\xC3\xA9.txt: 5 B sent, waiting for the printer: a very long m"},
      {{"r\xC3\xA9sum\xC3\xA9.txt", 5, 10, 1s, true, "a very long message from the server"},
       40,
       "...xt: 5 B sent, waiting for the printer"},
  };
  // At width 40 the figures take 33 columns and ": " two, leaving 5 for the name: "..." and its
  // last two letters, with no room for the message.
  for (const Case& c : cases) {
    EXPECT_EQ(progressText(c.progress, c.width), c.line) << c.progress.file;
  }
}

TEST(PrintProgress, SizesInBinaryUnits) {
  EXPECT_EQ(byteSize(0), "0 B");
  EXPECT_EQ(byteSize(1023), "1023 B");
  EXPECT_EQ(byteSize(1536), "1.5 KiB");
  EXPECT_EQ(byteSize(64ull << 20), "64.0 MiB");
  EXPECT_EQ(byteSize(3ull << 30), "3.0 GiB");
}

// Quiet for the first second, then at most one draw every tenth of a second.
TEST(PrintProgress, DrawnFromTheFirstSecondAtMostTenTimesASecond) {
  const ProgressPace::Clock::time_point t0{};
  ProgressPace pace(t0);
  EXPECT_FALSE(pace.due(t0));
  EXPECT_FALSE(pace.due(t0 + 999ms));
  EXPECT_FALSE(pace.shown());
  EXPECT_TRUE(pace.due(t0 + 1000ms));
  EXPECT_TRUE(pace.shown());
  // A refused call must not count as a draw: if 1099 ms did, the draw due at 1100 ms would be
  // refused too.
  EXPECT_FALSE(pace.due(t0 + 1050ms));
  EXPECT_FALSE(pace.due(t0 + 1099ms));
  EXPECT_TRUE(pace.due(t0 + 1100ms));
  EXPECT_TRUE(pace.due(t0 + 5000ms));
}

}  // namespace
}  // namespace quill
