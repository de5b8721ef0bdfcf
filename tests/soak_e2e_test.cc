// Many passes of the real program in one run, mixing printer commands, notices, printer failures
// at chosen bytes, number failures and their recoveries: its memory and open files must stay
// flat, and every byte of every command must reach the printer exactly once, in order.
// QUILLMNU_LONG_TESTS=1 makes it a thousand passes; CI runs a short version.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <random>
#include <string>

#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/pty_printer.h"

namespace quill {
namespace {

using namespace quill::testing;

enum class Pass { Command, Notice, PrinterFailure, NumberFailure };

struct Planned {
  Pass pass;
  int choice = 0;          // Command and PrinterFailure
  std::size_t failAt = 0;  // PrinterFailure: the byte of the command that fails
};

int passCount() {
  const char* longTests = std::getenv("QUILLMNU_LONG_TESTS");
  return longTests && std::string(longTests) == "1" ? 1000 : 120;
}

TEST(Soak, PassesKeepMemoryFilesAndBytesExact) {
  std::mt19937 random(1000);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> choice(1, 37);
  std::vector<Planned> passes;
  std::string plan;
  long writes = 0;
  for (int i = 0; i < passCount(); ++i) {
    int k = kind(random);
    Planned p{k < 5   ? Pass::Command
              : k < 7 ? Pass::Notice
              : k < 9 ? Pass::PrinterFailure
                      : Pass::NumberFailure};
    if (i == 0) p.pass = Pass::Command;  // the device is open before the first figures
    if (p.pass == Pass::Command || p.pass == Pass::PrinterFailure) p.choice = choice(random);
    const long size = static_cast<long>(commandBytes(std::max(p.choice, 1)).size());
    if (p.pass == Pass::PrinterFailure) {
      p.failAt = static_cast<std::size_t>(std::uniform_int_distribution<long>(0, size - 1)(random));
      writes += static_cast<long>(p.failAt) + 1;
      plan += (plan.empty() ? "" : ",") + std::to_string(writes) + ":5";  // EIO
    } else if (p.pass == Pass::Command) {
      writes += size;
    }
    passes.push_back(p);
  }

  PtyPrinter printer;
  PtyOptions o;
  o.binary = QUILLMNU_TEST_BINARY;
  o.environment = faultEnvironment(printer.path());
  o.environment.push_back({"QUILLMNU_LPT1", printer.path()});
  o.environment.push_back({"QUILLMNU_FAULT_WRITES", plan});
  PtyProgram program(o);

  std::string expected;
  std::optional<ProcessFigures> first, last;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const Planned& p = passes[i];
    ASSERT_TRUE(program.waitUntil(menuWaiting)) << "pass " << i << "\n" << describe(program);
    switch (p.pass) {
      case Pass::Command:
        program.type(std::to_string(p.choice) + "\r");
        expected += commandBytes(p.choice);
        ASSERT_EQ(printer.readAtLeast(expected.size()), expected) << "pass " << i;
        expected.clear();
        // Taken with the device open: a failure can leave it closed until the next command.
        if (i >= 10 && !first) {
          ASSERT_TRUE(program.waitUntil(menuWaiting)) << describe(program);
          first = processFigures(program.pid());
        }
        break;
      case Pass::Notice:
        program.type(i % 2 ? "0\r" : "39\r");
        ASSERT_TRUE(program.waitForText(7, "You must enter a number")) << describe(program);
        break;
      case Pass::PrinterFailure:
      case Pass::NumberFailure:
        program.type(p.pass == Pass::NumberFailure ? "1E39\r" : std::to_string(p.choice) + "\r");
        expected += commandBytes(std::max(p.choice, 1)).substr(0, p.failAt);
        ASSERT_TRUE(program.waitUntil(errorScreenWaiting)) << "pass " << i << describe(program);
        program.type(i % 3 ? " " : "\x1b[A");
        break;
    }
  }
  ASSERT_TRUE(program.waitUntil(menuWaiting)) << describe(program);
  program.type("3\r");
  expected += commandBytes(3);
  ASSERT_EQ(printer.readAtLeast(expected.size()), expected);
  expected.clear();
  ASSERT_TRUE(program.waitUntil(menuWaiting)) << describe(program);
  last = processFigures(program.pid());
  ASSERT_TRUE(first && last);
  std::printf(
      "after a command from pass 10 on: %ld kB resident, %d files open; after pass %zu: %ld kB, %d "
      "files\n",
      first->residentKb, first->openFiles, passes.size(), last->residentKb, last->openFiles);
  EXPECT_EQ(last->openFiles, first->openFiles);
  // The sanitizer holds freed memory back in quarantine, so its figure grows by design.
  if (!sanitized()) {
    EXPECT_LE(last->residentKb - first->residentKb, 256) << "resident memory grew";
  }

  program.type("38\r");
  std::optional<int> status = program.waitExit();
  ASSERT_TRUE(status) << describe(program);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  expectTerminalGivenBack(program);
  EXPECT_EQ(printer.read(100), expected) << "nothing but the last prefixes, once";
}

}  // namespace
}  // namespace quill
