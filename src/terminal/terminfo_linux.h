// Whether the terminal that TERM names can show the program at all: it must be able to put the
// cursor anywhere. Read from the compiled terminfo database, without any library: the program
// needs one capability of it, once, at start, and so the look-up touches no heap.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Where compiled terminfo entries are looked for, first to last, as the terminfo library does.
// Each place is a path and a suffix joined ("$HOME" and "/.terminfo"); both are views, of the
// environment's values or of constants, which must outlive the places.
class TerminfoPlaces {
 public:
  static constexpr std::size_t kMaxPlaces = 16;  // later TERMINFO_DIRS members are left out

  // From the environment values (each null when unset): TERMINFO, HOME (for ~/.terminfo) and
  // TERMINFO_DIRS (an empty member standing for the system's directory), then the system's own.
  static TerminfoPlaces from(const char* terminfo, const char* home, const char* terminfoDirs);
  // One directory alone.
  static TerminfoPlaces only(std::string_view directory);

  std::size_t size() const { return count_; }
  // The place's path, written into `out` with a terminating zero; its length, or nothing when it
  // does not fit.
  std::optional<std::size_t> path(std::size_t i, char* out, std::size_t outSize) const;
  // Every place's path, in order.
  std::vector<std::string> paths() const;

 private:
  void add(std::string_view path, std::string_view suffix = {});

  struct Place {
    std::string_view path, suffix;
  };
  std::array<Place, kMaxPlaces> places_{};
  std::size_t count_ = 0;
};

// Why the terminal named `term` (TERM's value, null when unset) cannot run the program, as a
// phrase that names it; nothing when it can. Refused: "dumb", a name whose entry has no cursor
// addressing (cup), and one whose cup is not ECMA-48's (vt52). An unset or empty TERM, and a name
// without an entry, are taken for an ANSI terminal, as the program has always taken them.
std::optional<std::string> terminalRefusal(const char* term, const TerminfoPlaces& places);

}  // namespace quill
