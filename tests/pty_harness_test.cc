// The test harness itself, driven with the shell so that what it reports can be checked against
// a program whose behaviour is known.
#include "support/pty_harness.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/files.h"
#include "support/pty_printer.h"
#include "support/scratch_dir.h"

namespace quill::testing {
namespace {

using testing::readFile;

// Runs small shell scripts under PtyProgram and PtyPrinter and compares what these report with
// what the script is known to do. shell() supplies the binary and the script, and a test adds
// size, environment or redirections before it builds the program. Scripts use read or a loop to
// hold still until the test has made its next move.
PtyOptions shell(const std::string& script) {
  PtyOptions options;
  options.binary = "/bin/sh";
  options.arguments = {"-c", script};
  return options;
}

TEST(PtyProgram, RunsInTheForegroundWithItsSizeAndEnvironment) {
  PtyOptions options = shell("stty size; echo v=$HARNESS_VALUE; read line; echo got:$line");
  options.environment = {{"HARNESS_VALUE", "42"}};
  options.rows = 30;
  options.columns = 100;
  PtyProgram program(options);
  EXPECT_TRUE(program.waitForText(1, "30 100")) << program.screenText();
  EXPECT_TRUE(program.waitForText(2, "v=42"));
  EXPECT_TRUE(program.waitQuiet(100));
  // Reading the terminal at all proves the program is the foreground job.
  program.type("hello\r");
  // Row 3 holds the terminal's echo of the typed line, so the answer comes on row 4.
  EXPECT_TRUE(program.waitForText(4, "got:hello")) << program.screenText();
  auto status = program.waitExit();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  ASSERT_TRUE(program.termiosAfter());
  EXPECT_TRUE(sameModes(*program.termiosAfter(), program.termiosBefore()));
  EXPECT_NE(program.output().find("got:hello"), std::string::npos);
}

TEST(PtyProgram, RedirectsStandardStreamsAndKeepsTheTerminal) {
  // cat ends at once on an empty standard input but would wait for ever on the terminal. Writing
  // to /dev/tty works because the pty stays the controlling terminal, whatever is redirected.
  PtyOptions options =
      shell("cat; echo out; echo err >&2; [ -t 0 ] || echo stdin-is-not-a-tty >/dev/tty; exit 3");
  options.stdinFromDevNull = true;
  ScratchDir scratch;
  options.stdoutPath = scratch.file("stdout");
  options.stderrPath = scratch.file("stderr");
  PtyProgram program(options);
  auto status = program.waitExit();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
  EXPECT_EQ(readFile(options.stdoutPath), "out\n");
  EXPECT_EQ(readFile(options.stderrPath), "err\n");
  EXPECT_NE(program.screen().rowText(1).find("stdin-is-not-a-tty"), std::string::npos)
      << program.screenText();
}

TEST(PtyProgram, ResizeReachesTheProgramAndTheDestructorEndsIt) {
  // A shell runs a trap between commands, so the short sleeps bound the delay. The loop never ends
  // by itself, which leaves the ending to the destructor.
  PtyProgram program(shell("trap 'stty size' WINCH; echo up; while :; do sleep 0.02; done"));
  ASSERT_TRUE(program.waitForText(1, "up"));
  program.resize(20, 60);
  EXPECT_EQ(program.screen().columns(), 60);
  EXPECT_TRUE(program.waitForText(2, "20 60")) << program.screenText();
  EXPECT_FALSE(program.exited());
}

TEST(PtyPrinter, TakesBytesExactlyBlocksWhenFullAndUnplugs) {
  PtyPrinter printer;
  PtyOptions options = shell("printf 'a\\nb\\033@' >$QUILLMNU_LPT1");
  options.environment = {{"QUILLMNU_LPT1", printer.path()}};
  {
    PtyProgram program(options);
    // The line feed arrives without an added carriage return, so the printer's line does not
    // translate output.
    EXPECT_EQ(printer.readAtLeast(5), "a\nb\x1b@");
  }

  printer.fillBuffer();
  options.arguments = {"-c", "printf x >$QUILLMNU_LPT1 && echo wrote"};
  {
    PtyProgram program(options);
    // The write must still be held after the wait; reading from the printer then makes room and
    // lets it finish.
    EXPECT_FALSE(program.waitForText(1, "wrote", 300)) << "a full line should hold the writer";
    EXPECT_EQ(printer.readAtLeast(1), "x");
    EXPECT_TRUE(program.waitForText(1, "wrote"));
  }

  options.arguments = {
      "-c", "exec 3>$QUILLMNU_LPT1; echo open; read k; printf x | cat >&3 || echo failed"};
  // The script opens the printer first and then waits for Enter, so the unplugging falls between
  // open and write. The pipeline's status is that of cat, which does the writing.
  PtyProgram program(options);
  ASSERT_TRUE(program.waitForText(1, "open"));
  printer.unplug();
  program.type("\r");
  // Searches the whole screen, since an error message from cat may come before the word.
  EXPECT_TRUE(program.waitUntil([&](const VtermScreen&) {
    return program.screenText().find("failed") != std::string::npos;
  })) << program.screenText();
}

}  // namespace
}  // namespace quill::testing
