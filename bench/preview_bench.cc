// The preview: destination against cups-filters' texttopdf: 100 pages of 80 x 66 text with a
// setup (reset, 12 cpi) into a PDF, and the same text through texttopdf; the same pages as PNG
// at 180 dpi against what they took before PNG pages were grey; ten pages of ESC/P 2 raster
// graphics at 360 dpi (ghostscript's stcolor) into a PDF, against ghostscript drawing the PDF they
// were printed from at 360 dpi; then the program's peak memory for 10 pages and for 1,000, which
// must be the same: a page at a time. Prints one table in Markdown; fails when a target is
// missed.
#include <cstdio>
#include <fstream>
#include <string>

#include "process_figures.h"
#include "support/scratch_dir.h"

namespace quill {
namespace {

constexpr int kRuns = 15;
constexpr int kPngRuns = 5;
// 100 pages of the text to PNG before PNG pages were grey (RGB, deflated at zlib's default):
// 7.1 s and 7.7 s, two runs on the machine of the figures in HACKING; the lower is the mark.
constexpr double kPngBefore = 7.08;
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

// Ten pages of shapes, a different one on each, as PostScript.
void writeShapes(const std::string& path) {
  std::ofstream file(path, std::ios::binary);
  file << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
  for (int page = 0; page < 10; ++page) {
    file << 72 + page * 20 << " 600 moveto 216 600 lineto 216 700 lineto closepath fill\n"
         << 300 << " " << 650 - page * 30 << " 40 0 360 arc fill\n"
         << "72 500 moveto 300 500 lineto 300 " << 510 + page << " lineto 72 510 lineto fill\n"
         << "400 100 moveto 500 100 lineto 450 " << 200 + page * 40 << " lineto closepath fill\n"
         << "showpage\n";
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
    const std::string png = dir.file("out.png");
    double pngSeconds = 0;
    {
      std::vector<double> runs;
      for (int i = 0; i < kPngRuns; ++i) {
        std::vector<std::string> args = preview(text);
        args[2] = "preview:" + png;
        runs.push_back(runProgram(args));
      }
      pngSeconds = median(runs);
    }

    const std::string shapes = dir.file("shapes.ps"), shapesPdf = dir.file("shapes.pdf");
    const std::string raster = dir.file("raster.prn");
    writeShapes(shapes);
    const std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    auto ghostscript = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.begin(), gs.begin(), gs.end());
      return arguments;
    };
    runProgram(ghostscript({"-sDEVICE=pdfwrite", "-sOutputFile=" + shapesPdf, shapes}));
    runProgram(ghostscript({"-sDEVICE=stcolor", "-sOutputFile=" + raster, shapes}));
    const auto [rasterOurs, rasterTheirs] = compare(
        kRuns,
        [&] {
          return runProgram({program, "-d", "preview:" + dir.file("raster.pdf"), "-p", raster});
        },
        [&] {
          return runProgram(ghostscript(
              {"-sDEVICE=pbmraw", "-r360", "-sOutputFile=" + dir.file("shapes.pbm"), shapesPdf}));
        });

    const long tenKiB = programPeakKiB(preview(ten));
    const long thousandKiB = programPeakKiB(preview(thousand));

    const double ratio = ours / theirs;
    const bool speedMet = ratio <= 1.0;
    const double pngRatio = kPngBefore / pngSeconds;
    const bool pngMet = pngRatio >= 5.0;
    const double rasterRatio = rasterOurs / rasterTheirs;
    const bool rasterMet = rasterRatio <= 1.0;
    // The same within what the allocator keeps of one page more or less.
    const bool memoryMet = thousandKiB <= tenKiB + tenKiB / 10;
    std::printf("| figure | how | measured | target | |\n|---|---|---:|---:|---|\n");
    std::printf(
        "| 100 pages of 80 x 66 text to PDF | median of %d: `quillmnu -d preview:out.pdf -s 1,8 "
        "--text -p` %.1f ms, `texttopdf` %.1f ms | %.2f | <= 1.00 | %s |\n",
        kRuns, ours * 1e3, theirs * 1e3, ratio, verdict(speedMet));
    std::printf(
        "| 100 pages of the same text to PNG at 180 dpi, times faster than before | median of %d: "
        "`-d preview:out.png` %.0f ms (%.1f ms a page), before %.0f ms | %.1f | >= 5.0 | %s |\n",
        kPngRuns, pngSeconds * 1e3, pngSeconds * 10, kPngBefore * 1e3, pngRatio, verdict(pngMet));
    std::printf(
        "| 10 pages of ESC/P 2 raster graphics at 360 dpi to PDF | median of %d: `-d "
        "preview:raster.pdf -p` of ghostscript's stcolor %.1f ms, ghostscript drawing the source "
        "PDF at 360 dpi %.1f ms | %.2f | <= 1.00 | %s |\n",
        kRuns, rasterOurs * 1e3, rasterTheirs * 1e3, rasterRatio, verdict(rasterMet));
    std::printf(
        "| peak resident memory, 1,000 pages against 10 | the program's VmHWM at its exit: %.1f "
        "MiB and %.1f MiB | %.2f | <= 1.10 | %s |\n",
        static_cast<double>(thousandKiB) / 1024, static_cast<double>(tenKiB) / 1024,
        static_cast<double>(thousandKiB) / static_cast<double>(tenKiB), verdict(memoryMet));
    const bool all = speedMet && pngMet && rasterMet && memoryMet;
    std::printf("\n%s\n", all ? "Every target is met." : "Some targets are NOT met.");
    return all ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "preview_bench: %s\n", e.what());
    return 2;
  }
}
