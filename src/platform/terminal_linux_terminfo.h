// Whether the terminal that TERM names can show the program at all: it must be able to put the
// cursor anywhere. Read from the compiled terminfo database, without any library: the program
// needs one capability of it, once, at start.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quill {

// Where compiled terminfo entries are looked for, first to last, as the terminfo library does.
struct TerminfoPlaces {
  std::vector<std::string> directories;

  // From the environment values (each null when unset): TERMINFO, HOME (for ~/.terminfo) and
  // TERMINFO_DIRS (an empty member standing for the system's directory), then the system's own.
  static TerminfoPlaces from(const char* terminfo, const char* home, const char* terminfoDirs);
};

// Why the terminal named `term` (TERM's value, null when unset) cannot run the program, as a
// phrase that names it; nothing when it can. Refused: "dumb", and a name whose entry has no
// cursor addressing (cup). An unset or empty TERM, and a name without an entry, are taken for an
// ANSI terminal, as the program has always taken them.
std::optional<std::string> terminalRefusal(const char* term, const TerminfoPlaces& places);

}  // namespace quill
