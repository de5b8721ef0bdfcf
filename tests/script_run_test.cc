// The tests' child runner itself (tests/support/script_run.h).
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quill::testing {
namespace {

// Output the test has written but not flushed stays the test's: a child hands back its own
// output alone. Under CTest standard output is a pipe, where stdio holds everything until
// flushed; on a terminal it holds a line not yet ended, as here.
TEST(ScriptRun, AChildHandsBackItsOwnOutputAlone) {
  std::fputs("[ note     ] the test's own text, not yet flushed: ", stdout);
  const ScriptOutcome child = runInChild([] {
    std::fputs("the child's text", stdout);
    return 0;
  });
  std::fputs("done\n", stdout);
  EXPECT_TRUE(child.exited(0));
  EXPECT_EQ(child.out, "the child's text");
}

}  // namespace
}  // namespace quill::testing
