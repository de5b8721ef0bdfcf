// The ESC/P interpreter's throughput on a report and on raster graphics, and its memory over a
// long stream, printed next to the figures they must stay within.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "escp/interpreter.h"

namespace {

using namespace quill::escp;

// 80 x 66 characters a page after a setup (reset, 12 cpi, emphasized), a form feed after each.
std::string report(int pages) {
  std::string stream =
      "\x1B@\x1BM\x1B"
      "E";
  for (int page = 0; page < pages; ++page) {
    for (int line = 0; line < 66; ++line) {
      for (int column = 0; column < 80; ++column)
        stream += static_cast<char>('!' + (line + column) % 90);
      // The 66th line fills the page: a form feed ends it, as a line feed there would.
      stream += line < 65 ? "\r\n" : "\r\f";
    }
  }
  return stream;
}

// A page of 180 dpi graphics, 8 in by 11 in, in bands of 24 dots with 24/180 in feeds.
std::string graphics(int pages) {
  const int columns = 8 * 180;
  std::string band =
      "\x1B*\x27" + std::string{static_cast<char>(columns & 0xFF), static_cast<char>(columns >> 8)};
  for (int i = 0; i < columns * 3; ++i) band += static_cast<char>(i * 37);
  band += "\r\x1BJ\x18";
  std::string stream;
  for (int page = 0; page < pages; ++page) {
    for (int b = 0; b < 11 * 180 / 24; ++b) stream += band;
    stream += '\f';
  }
  return stream;
}

// Megabytes a second over the best of a few runs, each fed in blocks of 64 KiB as --print reads;
// the pages and marks it gave.
double throughput(const std::string& stream, std::uint64_t* pages, std::uint64_t* marks) {
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    *marks = 0;
    Interpreter printer([&](Page&& page) { *marks += page.glyphs.size() + page.images.size(); });
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < stream.size(); at += 65536) {
      const std::size_t n = std::min<std::size_t>(65536, stream.size() - at);
      printer.feed({reinterpret_cast<const std::uint8_t*>(stream.data()) + at, n});
    }
    printer.finish();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    *pages = printer.pagesDone();
  }
  return stream.size() / best / 1e6;
}

long peakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Peak memory after reading `pages` pages of the report, fed a page at a time.
long peakAfter(int pages) {
  const std::string page = report(1);
  Interpreter printer([](Page&&) {});
  for (int i = 0; i < pages; ++i) {
    printer.feed({reinterpret_cast<const std::uint8_t*>(page.data()), page.size()});
  }
  printer.finish();
  return peakKib();
}

bool line(const char* what, double value, const char* unit, double target, bool atLeast) {
  const bool ok = atLeast ? value >= target : value <= target;
  std::printf("%-52s %10.1f %-5s target %s %.0f %s\n", what, value, unit,
              atLeast ? ">=" : "<=", target, ok ? "ok" : "MISSED");
  return ok;
}

// The throughput of one stream against its floor, with its time and what it printed.
bool rate(const char* what, const std::string& stream, double floor, const char* marksName) {
  std::uint64_t pages = 0;
  std::uint64_t marks = 0;
  const double megabytes = throughput(stream, &pages, &marks);
  const bool ok = line(what, megabytes, "MB/s", floor, true);
  std::printf("%-52s %10.1f ms (%llu pages, %llu %s)\n", "  the same, time",
              stream.size() / megabytes / 1e3, static_cast<unsigned long long>(pages),
              static_cast<unsigned long long>(marks), marksName);
  return ok;
}

}  // namespace

int main() {
  // Memory first, before the large streams of the other figures are made.
  const long ten = peakAfter(10);
  const long thousand = peakAfter(1000);
  std::printf("ESC/P interpreter\n");
  std::printf("%-52s %10ld KiB\n", "peak memory after 10 pages of text", ten);
  bool ok = line("peak memory after 1,000 pages", thousand, "KiB", ten + 1024, false);

  ok &= rate("100 pages of 80 x 66 text", report(100), 40, "glyphs");
  ok &= rate("10 pages of 180 dpi graphics", graphics(10), 200, "bands");
  return ok ? 0 : 1;
}
