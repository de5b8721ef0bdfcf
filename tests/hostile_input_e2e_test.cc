// Ten thousand random bytes typed at the real program in bursts: control codes, broken escape
// sequences, invalid UTF-8 and 8-bit bytes. The program must stay responsive, end normally when
// asked, give the terminal back, and let nothing reach the printer but whole commands that the
// input chose through a valid entry.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <random>
#include <string>

#include "support/program_checks.h"
#include "support/pty_harness.h"

namespace quill {
namespace {

using namespace quill::testing;

std::string randomKeys(std::size_t count, std::mt19937& random) {
  static const char* const kFragments[] = {
      "\x1b",     "\x1b[",    "\x1b[1;5",     "\x1bO",
      "\x1b[2~",  "\x1b[A",   "\x1b[[",       "\x1b[99999999999",
      "\x1b]0;",  "\x1bP",    "\x1b[?",       "\xc3",
      "\xe2\x96", "\xf0\x9f", "\xed\xa0\x80", "\xc0\xaf",
      "\xf8\x88", "\xff",     "\x1b\x1b",     "\x1b[M",
  };
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> digit('0', '9');
  std::uniform_int_distribution<std::size_t> fragment(0, std::size(kFragments) - 1);
  std::string keys;
  while (keys.size() < count) {
    int k = kind(random);
    if (k < 20) {
      keys += static_cast<char>(digit(random));
    } else if (k < 24) {
      keys += '\r';
    } else if (k < 40) {
      keys += static_cast<char>(byte(random) % 32);
    } else if (k < 55) {
      keys += kFragments[fragment(random)];
    } else {
      keys += static_cast<char>(byte(random));
    }
  }
  keys.resize(count);
  // Ctrl-C would end the program and Ctrl-Z stop it, both by design (a glyph pasted as text
  // does neither, whatever its code).
  for (char& key : keys) {
    if (key == '\x03') key = 'c';
    if (key == '\x1a') key = 'z';
  }
  return keys;
}

bool cleanPrompt(const VtermScreen& s) {
  return trimmed(s.rowText(s.cursorRow())) == "ENTER CHOICE :" && s.cursorColumn() == 17 &&
         s.cursorVisible();
}

TEST(HostileInput, RandomBytesInBurstsThenThirtyEight) {
  PtyPrinter printer;
  PtyOptions o;
  o.environment.push_back({"QUILLMNU_LPT1", printer.path()});
  std::mt19937 random(20240611);
  const std::string keys = randomKeys(10'000, random);
  std::uniform_int_distribution<std::size_t> burst(1, 200);

  std::string printed;
  int ends = 0;  // runs the random input itself ended, through 38, a break or a fatal report
  // Typed before the program has made the line raw, a byte such as Ctrl-\ would still be a
  // signal key: each run gets its first bytes once the menu is up.
  std::unique_ptr<PtyProgram> program;
  auto launch = [&] {
    program = std::make_unique<PtyProgram>(o);
    ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program);
  };
  launch();
  if (::testing::Test::HasFatalFailure()) return;
  auto restartIfEnded = [&] {
    if (!program->exited()) return;
    std::optional<int> status = program->waitExit();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (status ? *status : -1) << describe(*program);
    expectTerminalGivenBack(*program);
    ++ends;
    launch();
  };
  for (std::size_t at = 0; at < keys.size();) {
    std::size_t n = std::min(burst(random), keys.size() - at);
    program->type(std::string_view(keys).substr(at, n));
    at += n;
    program->pump(5);
    printed += printer.read(0);
    restartIfEnded();
    if (::testing::Test::HasFatalFailure()) return;
  }

  // Back to a clean prompt: dismiss whatever waits for a key, close any sequence left open and
  // empty the entry with Ctrl-U.
  bool ready = false;
  for (int attempt = 0; attempt < 30 && !ready; ++attempt) {
    // Every screen is shown before the keys typed ahead of it are taken, and every invalid entry
    // holds its notice for the notice's pause: the keys still waiting can take a while.
    ASSERT_TRUE(program->waitQuiet(150, 60'000))
        << "the program keeps writing" << describe(*program);
    restartIfEnded();
    if (::testing::Test::HasFatalFailure()) return;
    const VtermScreen& s = program->screen();
    ready = cleanPrompt(s);
    if (ready) break;
    const bool waitingForAnyKey =
        errorScreenWaiting(s) || program->screenText().find("Hit any key") != std::string::npos;
    program->type(waitingForAnyKey ? " " : "~\x15");
  }
  ASSERT_TRUE(ready) << describe(*program);
  program->type("38\r");
  std::optional<int> status = program->waitExit();
  ASSERT_TRUE(status) << describe(*program);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  expectTerminalGivenBack(*program);
  printed += printer.read(200);
  std::printf("random input: %d ends on the way, %zu bytes printed\n", ends, printed.size());
  EXPECT_TRUE(wholeCommands(printed)) << "printer got bytes that are not whole commands";
}

}  // namespace
}  // namespace quill
