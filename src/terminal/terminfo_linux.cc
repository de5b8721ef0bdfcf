#include "terminal/terminfo_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace quill {
namespace {

// The compiled format (term(5)): a header of six 16-bit little-endian numbers, the names, the
// booleans (padded to an even offset), the numbers (2 bytes each, or 4 in the extended format),
// the offsets of the strings into the string table, and the table.
constexpr int kLegacyMagic = 0432;
constexpr int kWideNumbersMagic = 01036;
constexpr int kCursorAddress = 10;  // cup, the 11th string capability
// Entries are a few kilobytes; more than this is not an entry.
constexpr std::size_t kLongestEntry = 64 * 1024;
// Read of an entry's front, up to the offset of cup: the header, the names (at most 512 bytes,
// term(5)), the booleans, the numbers and the first string offsets. Kept small, as the path
// below is: the look-up runs on the stack of every start.
constexpr std::size_t kHeadBytes = 1024;
// Longer directory paths than this are passed over: the database lives in short ones.
constexpr std::size_t kLongestPath = 512;

// Debian's places for the system's entries; TERMINFO_DIRS's empty member stands for the last.
constexpr const char* kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                              "/usr/share/terminfo"};

int number16(std::string_view entry, std::size_t at) {
  auto low = static_cast<unsigned char>(entry[at]);
  auto high = static_cast<unsigned char>(entry[at + 1]);
  int value = low | high << 8;
  return value >= 0x8000 ? value - 0x10000 : value;
}

// Foreign: cup is there but is not ECMA-48's CUP (ESC [ row ; column H), the only form the
// program sends (a VT52's ESC Y row column).
enum class Addressing { Present, Absent, Foreign, NotAnEntry };

// Where in the entry cup's string starts, when the entry has one.
struct CursorAddressing {
  Addressing addressing = Addressing::NotAnEntry;
  std::size_t at = 0;
};

// `head` is the entry's first bytes, `size` the whole entry's.
CursorAddressing cursorAddressing(std::string_view head, std::size_t size) {
  if (head.size() < 12 || size > kLongestEntry) return {};
  const int magic = number16(head, 0);
  if (magic != kLegacyMagic && magic != kWideNumbersMagic) return {};
  const int names = number16(head, 2);
  const int booleans = number16(head, 4);
  const int numbers = number16(head, 6);
  const int strings = number16(head, 8);
  const int table = number16(head, 10);
  if (names < 0 || booleans < 0 || numbers < 0 || strings < 0 || table < 0) return {};
  std::size_t at = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(booleans);
  at += at % 2;
  at += static_cast<std::size_t>(numbers) * (magic == kLegacyMagic ? 2 : 4);
  const std::size_t tableStart = at + static_cast<std::size_t>(strings) * 2;
  if (tableStart + static_cast<std::size_t>(table) > size) return {};
  if (strings <= kCursorAddress) return {Addressing::Absent};
  if (at + kCursorAddress * 2 + 2 > head.size()) return {};
  // -1: absent, -2: cancelled.
  const int offset = number16(head, at + kCursorAddress * 2);
  if (offset < 0 || offset >= table) return {Addressing::Absent};
  return {Addressing::Present, tableStart + static_cast<std::size_t>(offset)};
}

// ESC [ or the 8-bit CSI: the start of every ECMA-48 cursor position.
bool isEcma48Cup(const unsigned char* start) {
  return (start[0] == 0x1B && start[1] == '[') || start[0] == 0x9B;
}

// The cursor addressing of the entry at `path`; nothing when there is no such file (or it
// cannot be read). Only the front of the entry is read: the capabilities' offsets come before
// the strings, in the first kilobyte of any entry in use.
std::optional<Addressing> addressingIn(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char head[kHeadBytes];
  std::size_t got = 0;
  struct stat info {};
  const bool ok = ::fstat(fd, &info) == 0;
  while (ok && got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (!ok) {
    ::close(fd);
    return std::nullopt;
  }
  CursorAddressing found =
      cursorAddressing(std::string_view(head, got), static_cast<std::size_t>(info.st_size));
  if (found.addressing == Addressing::Present) {
    // The string itself is in the table after the offsets: in the head already, or two bytes
    // more to read.
    unsigned char start[2] = {};
    if (found.at + 2 <= got) {
      std::memcpy(start, head + found.at, 2);
    } else if (::pread(fd, start, 2, static_cast<off_t>(found.at)) < 1) {
      found.addressing = Addressing::NotAnEntry;
    }
    if (found.addressing == Addressing::Present && !isEcma48Cup(start)) {
      found.addressing = Addressing::Foreign;
    }
  }
  ::close(fd);
  return found.addressing;
}

// The cursor addressing of the entry of `name`: under its first letter, or that letter's code in
// hex as on systems whose file names ignore case. The hex names are tried only once no letter
// name has the entry, so that on a system of letter names a start-up pays for no more than it
// needs.
std::optional<Addressing> findEntry(std::string_view name, const TerminfoPlaces& places) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(name[0]);
  const char letter[] = {name[0], '\0'};
  const char hex[] = {kHex[first >> 4], kHex[first & 15], '\0'};
  for (const char* subdirectory : {letter, hex}) {
    for (std::size_t i = 0; i < places.size(); ++i) {
      char path[kLongestPath];
      const std::optional<std::size_t> length = places.path(i, path, sizeof path);
      if (!length) continue;
      const std::size_t room = sizeof path - *length;
      const int n = std::snprintf(path + *length, room, "/%s/%.*s", subdirectory,
                                  static_cast<int>(name.size()), name.data());
      if (n < 0 || static_cast<std::size_t>(n) >= room) continue;
      if (std::optional<Addressing> found = addressingIn(path)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

void TerminfoPlaces::add(std::string_view path, std::string_view suffix) {
  if (count_ < kMaxPlaces) places_[count_++] = {path, suffix};
}

std::optional<std::size_t> TerminfoPlaces::path(std::size_t i, char* out,
                                                std::size_t outSize) const {
  const Place& p = places_[i];
  const std::size_t length = p.path.size() + p.suffix.size();
  if (length + 1 > outSize) return std::nullopt;
  // Copied, not memcpy'd: an empty view's data may be null.
  std::copy(p.path.begin(), p.path.end(), out);
  std::copy(p.suffix.begin(), p.suffix.end(), out + p.path.size());
  out[length] = '\0';
  return length;
}

std::vector<std::string> TerminfoPlaces::paths() const {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < count_; ++i) {
    all.push_back(std::string(places_[i].path) + std::string(places_[i].suffix));
  }
  return all;
}

TerminfoPlaces TerminfoPlaces::only(std::string_view directory) {
  TerminfoPlaces places;
  places.add(directory);
  return places;
}

TerminfoPlaces TerminfoPlaces::from(const char* terminfo, const char* home,
                                    const char* terminfoDirs) {
  TerminfoPlaces places;
  if (terminfo != nullptr && *terminfo != '\0') places.add(terminfo);
  if (home != nullptr && *home != '\0') places.add(home, "/.terminfo");
  if (terminfoDirs != nullptr && *terminfoDirs != '\0') {
    std::string_view list = terminfoDirs;
    for (;;) {
      std::size_t colon = list.find(':');
      std::string_view member = list.substr(0, colon);
      places.add(member.empty() ? std::string_view(kSystemDirectories[2]) : member);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* directory : kSystemDirectories) places.add(directory);
  return places;
}

std::optional<std::string> terminalRefusal(const char* term, const TerminfoPlaces& places) {
  if (term == nullptr || *term == '\0') return std::nullopt;
  const std::string_view name = term;
  auto refusal = [&] {
    return "TERM=" + std::string(name) + " names a terminal that cannot place the cursor";
  };
  if (name == "dumb") return refusal();
  // A name is a file name in the database, never a path.
  if (name.find('/') != std::string_view::npos || name[0] == '.') return std::nullopt;
  const std::optional<Addressing> found = findEntry(name, places);
  if (found == Addressing::Absent) return refusal();
  if (found == Addressing::Foreign) {
    return "TERM=" + std::string(name) + " names a terminal without ECMA-48 cursor addressing";
  }
  return std::nullopt;
}

}  // namespace quill
