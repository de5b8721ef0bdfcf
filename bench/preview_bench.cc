// The preview: destination against cups-filters' texttopdf: 100 pages of 80 x 66 text with a
// setup (reset, 12 cpi) into a PDF, and the same text through texttopdf; then the program's
// peak memory for 10 pages and for 1,000, which must be the same: a page at a time. Prints one
// table in Markdown; fails when a target is missed.
#include <cstdio>
#include <fstream>
#include <string>

#include "process_figures.h"
#include "support/scratch_dir.h"

namespace quill {
namespace {

constexpr int kRuns = 15;
constexpr const char* kTextToPdf = "/usr/lib/cups/filter/texttopdf";

// Pages of 66 lines of 80 columns of words, the same on every run.
void writeText(const std::string& path, int pages) {
  static const char* const kWords[] = {"invoice", "total", "net",   "gross", "tax",   "due",
                                       "amount",  "line",  "qty",   "unit",  "price", "acme",
                                       "tools",   "ltd",   "order", "item",  "1047",  "12.50"};
  std::ofstream file(path, std::ios::binary);
  std::uint32_t x = 2463534242u;
  for (int line = 0; line < pages * 66; ++line) {
    std::string text;
    while (text.size() < 80) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      text += kWords[x % std::size(kWords)];
      text += ' ';
    }
    text.resize(80);
    file << text << '\n';
  }
}

}  // namespace
}  // namespace quill

int main() {
  using namespace quill;
  try {
    if (::access(kTextToPdf, X_OK) != 0) {
      throw std::runtime_error(std::string(kTextToPdf) + " is missing: install cups-filters");
    }
    testing::ScratchDir dir;
    const std::string text = dir.file("report.txt"), ten = dir.file("ten.txt");
    const std::string thousand = dir.file("thousand.txt");
    writeText(text, 100);
    writeText(ten, 10);
    writeText(thousand, 1000);
    const std::string program = QUILLMNU_BINARY;
    auto preview = [&](const std::string& file) {
      return std::vector<std::string>{
          program, "-d", "preview:" + dir.file("out.pdf"), "-s", "1,8", "--text", "-p", file,
          "-s",    "2"};
    };
    const auto [ours, theirs] = compare(
        kRuns, [&] { return runProgram(preview(text)); },
        [&] {
          ::unlink(dir.file("texttopdf.pdf").c_str());
          return runProgram({kTextToPdf, "1", "bench", "report", "1", "", text},
                            dir.file("texttopdf.pdf"));
        });
    const long tenKiB = programPeakKiB(preview(ten));
    const long thousandKiB = programPeakKiB(preview(thousand));

    const double ratio = ours / theirs;
    const bool speedMet = ratio <= 1.0;
    // The same within what the allocator keeps of one page more or less.
    const bool memoryMet = thousandKiB <= tenKiB + tenKiB / 10;
    std::printf("| figure | how | measured | target | |\n|---|---|---:|---:|---|\n");
    std::printf(
        "| 100 pages of 80 x 66 text to PDF | median of %d: `quillmnu -d preview:out.pdf -s 1,8 "
        "--text -p` %.1f ms, `texttopdf` %.1f ms | %.2f | <= 1.00 | %s |\n",
        kRuns, ours * 1e3, theirs * 1e3, ratio, verdict(speedMet));
    std::printf(
        "| peak resident memory, 1,000 pages against 10 | the program's VmHWM at its exit: %.1f "
        "MiB and %.1f MiB | %.2f | <= 1.10 | %s |\n",
        static_cast<double>(thousandKiB) / 1024, static_cast<double>(tenKiB) / 1024,
        static_cast<double>(thousandKiB) / static_cast<double>(tenKiB), verdict(memoryMet));
    const bool all = speedMet && memoryMet;
    std::printf("\n%s\n", all ? "Every target is met." : "Some targets are NOT met.");
    return all ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "preview_bench: %s\n", e.what());
    return 2;
  }
}
