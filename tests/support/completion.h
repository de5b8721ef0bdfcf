// A bash completion as bash runs it: the script sourced into a non-interactive bash, its
// function called with the words of a command line as readline would hand them over, and the
// candidates it leaves read back, one a line.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/script_run.h"

namespace quill::testing {

struct Completion {
  std::string script;    // the completion file
  std::string function;  // the function it registers
  std::string program;   // the program it asks, as the function's first argument
};

// The candidates for the line, the cursor at its end; `env` is added to a PATH of the system's
// folders alone.
inline std::vector<std::string> complete(
    const Completion& completion, const std::string& line,
    const std::vector<std::pair<std::string, std::string>>& env = {}) {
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
      "\"$FUNCTION\" \"$PROGRAM\" \"$word\" \"${words[COMP_CWORD-1]}\"\n"
      "((${#COMPREPLY[@]} == 0)) || printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  std::vector<std::string> environment = {"COMPLETION=" + completion.script,
                                          "FUNCTION=" + completion.function, "LINE=" + line,
                                          "PROGRAM=" + completion.program, "PATH=/usr/bin:/bin"};
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  const ScriptOutcome r = runToEnd({.binary = "/bin/bash",
                                    .arguments = {"--norc", "--noprofile", "-c", script},
                                    .onlyEnvironment = environment});
  EXPECT_TRUE(r.exited(0)) << line << ": " << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace quill::testing
