#include "printer_app/stderr_cap.h"

#include <gtest/gtest.h>

namespace quill::printer_app {
namespace {

// A window passes its budget and drops the rest; the next window says how much, once.
TEST(ErrorBudget, PassesTheBudgetOfAWindowAndSaysWhatItDropped) {
  ErrorBudget budget(100, 60);
  std::string note;
  EXPECT_EQ(budget.take(60, 1000, note), 60u);
  EXPECT_EQ(budget.take(60, 1010, note), 40u);
  EXPECT_EQ(budget.take(30, 1059, note), 0u);
  EXPECT_EQ(note, "");
  EXPECT_EQ(budget.take(10, 1060, note), 10u);
  EXPECT_EQ(note, "[standard error: 50 bytes dropped]\n");
  note.clear();
  EXPECT_EQ(budget.take(10, 1200, note), 10u);
  EXPECT_EQ(note, "");
}

}  // namespace
}  // namespace quill::printer_app
