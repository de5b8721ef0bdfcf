#include "platform/terminal_linux_terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// Debian's places for the system's entries; TERMINFO_DIRS's empty member stands for the last.
constexpr const char* kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                              "/usr/share/terminfo"};

int number16(std::string_view entry, std::size_t at) {
  auto low = static_cast<unsigned char>(entry[at]);
  auto high = static_cast<unsigned char>(entry[at + 1]);
  int value = low | high << 8;
  return value >= 0x8000 ? value - 0x10000 : value;
}

enum class Addressing { Present, Absent, NotAnEntry };

Addressing cursorAddressing(std::string_view entry) {
  if (entry.size() < 12) return Addressing::NotAnEntry;
  const int magic = number16(entry, 0);
  if (magic != kLegacyMagic && magic != kWideNumbersMagic) return Addressing::NotAnEntry;
  const int names = number16(entry, 2);
  const int booleans = number16(entry, 4);
  const int numbers = number16(entry, 6);
  const int strings = number16(entry, 8);
  const int table = number16(entry, 10);
  if (names < 0 || booleans < 0 || numbers < 0 || strings < 0 || table < 0) {
    return Addressing::NotAnEntry;
  }
  std::size_t at = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(booleans);
  at += at % 2;
  at += static_cast<std::size_t>(numbers) * (magic == kLegacyMagic ? 2 : 4);
  const std::size_t tableStart = at + static_cast<std::size_t>(strings) * 2;
  if (tableStart + static_cast<std::size_t>(table) > entry.size()) return Addressing::NotAnEntry;
  if (strings <= kCursorAddress) return Addressing::Absent;
  // -1: absent, -2: cancelled.
  const int offset = number16(entry, at + kCursorAddress * 2);
  return offset >= 0 && offset < table ? Addressing::Present : Addressing::Absent;
}

// The whole file, or nothing when there is none (or it cannot be read).
std::optional<std::string> readEntry(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string entry;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || entry.size() + static_cast<std::size_t>(n) > kLongestEntry) break;
    entry.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return entry;
}

// The entry of `name`: under its first letter, or that letter's code in hex as on systems whose
// file names ignore case. The hex names are tried only once no letter name has the entry, so
// that on a system of letter names a start-up pays for no more than it needs.
std::optional<std::string> findEntry(const std::string& name, const TerminfoPlaces& places) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(name[0]);
  for (const std::string& subdirectory :
       {std::string(1, name[0]), std::string{kHex[first >> 4], kHex[first & 15]}}) {
    for (const std::string& directory : places.directories) {
      if (auto entry = readEntry(directory + "/" + subdirectory + "/" + name)) return entry;
    }
  }
  return std::nullopt;
}

}  // namespace

TerminfoPlaces TerminfoPlaces::from(const char* terminfo, const char* home,
                                    const char* terminfoDirs) {
  TerminfoPlaces places;
  if (terminfo != nullptr && *terminfo != '\0') places.directories.emplace_back(terminfo);
  if (home != nullptr && *home != '\0')
    places.directories.push_back(std::string(home) + "/.terminfo");
  if (terminfoDirs != nullptr && *terminfoDirs != '\0') {
    std::string_view list = terminfoDirs;
    for (;;) {
      std::size_t colon = list.find(':');
      std::string_view member = list.substr(0, colon);
      places.directories.emplace_back(member.empty() ? std::string_view(kSystemDirectories[2])
                                                     : member);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* directory : kSystemDirectories) places.directories.emplace_back(directory);
  return places;
}

std::optional<std::string> terminalRefusal(const char* term, const TerminfoPlaces& places) {
  if (term == nullptr || *term == '\0') return std::nullopt;
  const std::string name = term;
  const std::string refusal = "TERM=" + name + " names a terminal that cannot place the cursor";
  if (name == "dumb") return refusal;
  // A name is a file name in the database, never a path.
  if (name.find('/') != std::string::npos || name[0] == '.') return std::nullopt;
  std::optional<std::string> entry = findEntry(name, places);
  if (entry && cursorAddressing(*entry) == Addressing::Absent) return refusal;
  return std::nullopt;
}

}  // namespace quill
