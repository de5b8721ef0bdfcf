// Ten thousand random bytes typed at the real program in bursts: control codes, broken escape
// sequences, invalid UTF-8 and 8-bit bytes. The program must stay responsive, end normally when
// asked, give the terminal back, and let nothing reach the printer but whole commands that the
// input chose through a valid entry.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <random>
#include <set>
#include <string>

#include "console/line_editor.h"
#include "failure.h"
#include "menu/number_reading.h"
#include "platform/cp437.h"
#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/pty_printer.h"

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

// What the fault library writes to the terminal after each byte the printer took.
constexpr std::string_view kPrinterMark = "\x1b]7777;printer\x1b\\";
constexpr std::string_view kPrompt = "ENTER CHOICE :  ";

// The command an entry chooses, as the menu reads it; nothing for one that sends none.
std::optional<int> commandChosen(const std::string& line) {
  const std::optional<std::string> item = takeItem(line);
  if (!item) return std::nullopt;
  try {
    const float value = toSingle(parseNumber(*item));
    if (value < 1 || value > 38) return std::nullopt;
    const int choice = static_cast<int>(std::nearbyint(value));  // to nearest, ties to even
    if (choice == 38) return std::nullopt;
    return choice;
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// The commands the entry just taken may have chosen, read off the screen: the prompt's line,
// which its line end has left above a blank row 24 (the cursor is hidden, so its place says
// nothing). A blank cell may be a typed blank, or a code 0 or 255 that shows blank too and ends
// a number, so each reading counts.
std::set<int> choicesOnScreen(const VtermScreen& s) {
  std::set<int> choices;
  if (trimmed(s.rowText(24)) != "") return choices;
  int prompt = 23;
  while (prompt >= 1 && !s.rowText(prompt).starts_with(kPrompt)) --prompt;
  if (prompt < 1) return choices;
  std::string line;
  std::vector<std::size_t> blanks;
  for (int row = prompt; row <= 23; ++row) {
    for (int column = row == prompt ? static_cast<int>(kPrompt.size()) + 1 : 1;
         column <= s.columns(); ++column) {
      if (s.cell(row, column).glyph == U' ') blanks.push_back(line.size());
      line += static_cast<char>(cp437::fromUnicode(s.cell(row, column).glyph).value_or('?'));
    }
  }
  if (auto c = commandChosen(line)) choices.insert(*c);
  for (std::size_t blank : blanks) {
    std::string cut = line;
    cut[blank] = '\0';
    if (auto c = commandChosen(cut)) choices.insert(*c);
  }
  return choices;
}

std::size_t marksIn(const std::string& output) {
  std::size_t marks = 0;
  for (std::size_t at = 0; (at = output.find(kPrinterMark, at)) != std::string::npos;
       at += kPrinterMark.size()) {
    ++marks;
  }
  return marks;
}

// Holds one run's printer bytes to exactly the commands its entries chose, in order: the screen
// at the first mark of each command is the one the program showed before trying the printer,
// and the bytes that follow up to the next screen change are that one command, once.
void expectOnlyTheCommandsChosen(const std::string& output, const std::string& printed,
                                 std::size_t& taken) {
  VtermScreen screen(25, 80);
  std::size_t at = 0;
  std::vector<std::pair<std::set<int>, std::size_t>> commands;  // readings, bytes taken
  for (std::size_t mark; (mark = output.find(kPrinterMark, at)) != std::string::npos;) {
    if (mark > at || commands.empty()) {
      screen.feed(std::string_view(output).substr(at, mark - at));
      std::string text;
      for (int row = 1; row <= screen.rows(); ++row) text += screen.rowText(row) + "\n";
      commands.push_back({choicesOnScreen(screen), 0});
      ASSERT_FALSE(commands.back().first.empty())
          << "printer bytes with no command chosen on the screen (cursor at " << screen.cursorRow()
          << "," << screen.cursorColumn() << "):\n"
          << text;
    }
    ++commands.back().second;
    at = mark + kPrinterMark.size();
  }
  for (const auto& [choices, bytes] : commands) {
    ASSERT_LE(taken + bytes, printed.size());
    const std::string got = printed.substr(taken, bytes);
    taken += bytes;
    bool matches = false;
    for (int choice : choices) matches = matches || got == commandBytes(choice);
    EXPECT_TRUE(matches) << "the printer got " << ::testing::PrintToString(got)
                         << " for an entry that chose " << ::testing::PrintToString(choices);
  }
}

bool cleanPrompt(const VtermScreen& s) {
  return trimmed(s.rowText(s.cursorRow())) == "ENTER CHOICE :" && s.cursorColumn() == 17 &&
         s.cursorVisible();
}

TEST(HostileInput, RandomBytesInBurstsThenThirtyEight) {
  PtyPrinter printer;
  PtyOptions o;
  o.binary = QUILLMNU_TEST_BINARY;
  o.environment = faultEnvironment(printer.path());
  o.environment.push_back({"QUILLMNU_FAULT_MARK", "1"});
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
  std::size_t checked = 0;  // the printed bytes held to their commands so far
  // Every byte of a run that has ended has been written: read them all, then check them.
  auto checkRun = [&] {
    const std::size_t needed = checked + marksIn(program->output());
    if (printed.size() < needed) printed += printer.readAtLeast(needed - printed.size());
    expectOnlyTheCommandsChosen(program->output(), printed, checked);
  };
  auto restartIfEnded = [&] {
    if (!program->exited()) return;
    std::optional<int> status = program->waitExit();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (status ? *status : -1) << describe(*program);
    expectTerminalGivenBack(*program);
    checkRun();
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
  checkRun();
  EXPECT_EQ(checked, printed.size()) << "printer bytes that no mark accounts for";
  std::printf("random input: %d ends on the way, %zu bytes printed\n", ends, printed.size());
  EXPECT_TRUE(wholeCommands(printed)) << "printer got bytes that are not whole commands";
}

}  // namespace
}  // namespace quill
