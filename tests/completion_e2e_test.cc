// The bash completion as bash runs it: the script sourced into a non-interactive bash, its
// function called with the words of a command line as readline would hand them over, and the
// candidates it leaves read back. The program it asks is the test build.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/argv.h"
#include "support/cups_server.h"
#include "support/raw_printer.h"

extern char** environ;

namespace quill {
namespace {

using testing::CupsServer;
using testing::RawPrinter;

// The candidates for the line, the cursor at its end, one a line.
std::vector<std::string> complete(
    const std::string& line, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  // COMP_WORDS split as bash splits them, at blanks and at the characters of COMP_WORDBREAKS.
  const std::string script =
      "source \"$COMPLETION\"\n"
      "COMP_LINE=$LINE; COMP_POINT=${#LINE}\n"
      "words=(); word=\n"
      "for ((i = 0; i < ${#LINE}; i++)); do c=${LINE:i:1}\n"
      "  if [[ $c == ' ' ]]; then [[ -n $word ]] && words+=(\"$word\"); word=\n"
      "  elif [[ $COMP_WORDBREAKS == *\"$c\"* ]]; then [[ -n $word ]] && words+=(\"$word\");"
      " words+=(\"$c\"); word=\n"
      "  else word+=$c; fi\n"
      "done\n"
      "words+=(\"$word\"); COMP_WORDS=(\"${words[@]}\"); COMP_CWORD=$((${#words[@]} - 1))\n"
      "_quillmnu \"$PROGRAM\" \"$word\" \"${words[COMP_CWORD-1]}\"\n"
      "((${#COMPREPLY[@]} == 0)) || printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  std::vector<std::string> envStrings = {"COMPLETION=" QUILLMNU_SOURCE_DIR "/completion/quillmnu",
                                         "LINE=" + line, "PROGRAM=" QUILLMNU_TEST_BINARY,
                                         "PATH=/usr/bin:/bin"};
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<std::string> args = {"/bin/bash", "--norc", "--noprofile", "-c", script};
  std::vector<char*> argv = testing::pointers(args);
  std::vector<char*> envp = testing::pointers(envStrings);
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(Completion, OptionsAndEntriesWithTheirLabels) {
  EXPECT_EQ(complete("quillmnu --li"), (Lines{"--list", "--list-printers"}));
  EXPECT_EQ(complete("quillmnu --ch"), (Lines{"--check"}));
  EXPECT_EQ(
      complete("quillmnu --send 3"),
      (Lines{"3 -- Line Feed", "30 -- Roman Font(Letter Quality)", "31 -- Scans Serif Font   (LQ)",
             "32 -- Courier Font       (LQ)", "33 -- Prestige Font      (LQ)",
             "34 -- Script Font        (LQ)", "35 -- OCR-B Font         (LQ)",
             "36 -- Orator Font        (LQ)", "37 -- Draft Font"}));
  // One entry left: the number alone goes in. The items before the last comma stay.
  EXPECT_EQ(complete("quillmnu -s 1,2,37"), (Lines{"1,2,37"}));
  EXPECT_EQ(complete("quillmnu --send=1,1")[0], "1,1 -- Initialize/Reset Printer");
  EXPECT_EQ(complete("quillmnu -s 38"), Lines{});
  EXPECT_EQ(complete("quillmnu -t 1"), Lines{});
}

// Destinations: what --list-printers finds, after the ':' that bash splits words at, and the
// kinds of setting.
TEST(Completion, DestinationsFromTheListOfPrinters) {
  CupsServer server;
  if (!server.ok()) {
    if (server.missing()) GTEST_SKIP() << server.why();
    FAIL() << server.why();
  }
  RawPrinter printer;
  ASSERT_TRUE(server.addRawQueue("epson", printer.deviceUri())) << server.lastOutput();
  ASSERT_TRUE(server.addRawQueue("epson2", printer.deviceUri())) << server.lastOutput();
  const auto env = server.environment();
  EXPECT_EQ(complete("quillmnu -d cups:ep", env), (Lines{"epson", "epson2"}));
  EXPECT_EQ(complete("quillmnu --device=cups:epson2", env), (Lines{"epson2"}));
  EXPECT_EQ(complete("quillmnu --device=cu", env), (Lines{"cups:epson", "cups:epson2", "cups:"}));
  EXPECT_EQ(complete("quillmnu -d soc", env), (Lines{"socket://"}));
  EXPECT_EQ(complete("quillmnu -d /dev/nul", env), (Lines{"/dev/null"}));
  EXPECT_EQ(complete("quillmnu -d file:/dev/nul", env), (Lines{"/dev/null"}));
  EXPECT_EQ(complete("quillmnu -d pre", env), (Lines{"preview:"}));
  EXPECT_EQ(complete("quillmnu -d preview:/dev/nul", env), (Lines{"/dev/null"}));
}

}  // namespace
}  // namespace quill
