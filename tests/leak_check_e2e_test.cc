// In the sanitizer build the end-to-end tests run a sanitized program, and a leak or a memory
// error in it must fail them: this proves that the leak checker is on in the child and that its
// report reaches the exit status the tests look at.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/files.h"
#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/pty_printer.h"
#include "support/scratch_dir.h"

namespace quill {
namespace {

using namespace quill::testing;

TEST(LeakCheck, ALeakInTheProgramFailsItsExitStatus) {
  if (!sanitized()) GTEST_SKIP() << "only the sanitizer build checks the program for leaks";
  PtyPrinter printer;
  ScratchDir scratch;
  PtyOptions o;
  o.binary = QUILLMNU_TEST_BINARY;
  o.environment = faultEnvironment(printer.path());
  o.environment.push_back({"QUILLMNU_LPT1", printer.path()});
  o.environment.push_back({"QUILLMNU_FAULT_LEAK", "1"});
  o.stderrPath = scratch.file("stderr.txt");
  PtyProgram program(o);
  ASSERT_TRUE(program.waitUntil(menuWaiting)) << describe(program);
  program.type("38\r");
  std::optional<int> status = program.waitExit();
  ASSERT_TRUE(status);
  EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "a leak went unreported: is detect_leaks off in ASAN_OPTIONS?";
  const std::string report = readFile(o.stderrPath);
  EXPECT_NE(report.find("LeakSanitizer"), std::string::npos) << report;
}

}  // namespace
}  // namespace quill
