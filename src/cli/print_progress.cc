#include "cli/print_progress.h"

#include <cstdio>

namespace quill {
namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(100);

// Columns as a terminal counts them for text without wide characters: one a code point.
std::size_t columns(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The text cut after `width` code points, never inside one.
std::string cut(std::string_view text, std::size_t width) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == width) {
      return std::string(text.substr(0, i));
    }
  }
  return std::string(text);
}

// The last `count` code points of the text.
std::string lastOf(std::string_view text, std::size_t count) {
  std::size_t i = text.size();
  for (std::size_t n = 0; i > 0 && n < count; --i) {
    n += (static_cast<unsigned char>(text[i - 1]) & 0xC0) != 0x80;
  }
  return std::string(text.substr(i));
}

}  // namespace

std::string byteSize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string progressText(const PrintProgress& p, std::size_t width) {
  std::string figures;
  if (p.waiting) {
    figures = byteSize(p.sent) + " sent, waiting for the printer";
  } else {
    figures = byteSize(p.sent);
    if (p.total) {
      const unsigned percent = *p.total == 0 ? 100 : static_cast<unsigned>(p.sent * 100 / *p.total);
      figures += " of " + byteSize(*p.total) + ", " + std::to_string(percent) + "%";
    }
    if (p.spent.count() > 0) {
      figures += ", " + byteSize(static_cast<std::uint64_t>(p.sent / p.spent.count())) + "/s";
    }
  }
  // The figures matter more than the whole name: a long name gives way, keeping its end. The
  // destination's message comes last and is cut first.
  std::string name(p.file);
  const std::size_t room = width > columns(figures) + 2 ? width - columns(figures) - 2 : 0;
  if (columns(name) > room) name = room > 3 ? "..." + lastOf(name, room - 3) : "";
  std::string line = name + ": " + figures;
  if (p.waiting && !p.message.empty()) line += ": " + std::string(p.message);
  return cut(line, width);
}

bool ProgressPace::due(Clock::time_point now) {
  if (now - start_ < kQuietStart) return false;
  if (last_ && now - *last_ < kRedraw) return false;
  last_ = now;
  return true;
}

}  // namespace quill
