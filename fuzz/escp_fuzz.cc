// Feeds the ESC/P interpreter arbitrary bytes, whole and cut into blocks, and checks what a
// printer would put on paper: the same pages, state and warnings however the stream is cut, no
// page holding more marks than the cap, and every mark within the paper's printable width.
//
// Input: a byte n (the stream is cut after every n-th byte; 0: after every byte), a byte whose
// low bit picks the 9-pin model, then the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "escp/interpreter.h"

namespace {

using namespace quill::escp;

void require(bool condition) {
  if (!condition) std::abort();
}

std::size_t markBytes(const Page& page) {
  std::size_t bytes = page.glyphs.size() * sizeof(Glyph);
  for (const BitImage& image : page.images) bytes += sizeof(BitImage) + image.columns.size();
  for (const RasterImage& raster : page.rasters) bytes += sizeof(RasterImage) + raster.rows.size();
  return bytes;
}

// A page still being printed may end in an image whose data is still to come.
void checkPage(const Page& page, const Model& model, bool complete = true) {
  require(markBytes(page) <= Interpreter::kMaxPageBytes);
  require(page.width == model.paperWidth);
  require(page.length > 0 && page.length <= 22 * kUnitsPerInch);
  const int left = model.printableLeft;
  const int right = model.printableLeft + model.printableWidth;
  for (const Glyph& glyph : page.glyphs) {
    require(glyph.x >= left && glyph.x <= right);
    require(glyph.y >= 0 && glyph.y < 22 * kUnitsPerInch);
    require(glyph.advance > 0);
  }
  for (const BitImage& image : page.images) {
    require(image.x >= left && image.x < right);
    require(image.columnCount() > 0 || (!complete && &image == &page.images.back()));
    // No column starts past the right margin.
    require(image.x + (image.columnCount() - 1) * image.columnPitch < right);
  }
  for (const RasterImage& raster : page.rasters) {
    require(raster.x >= 0 && raster.x < model.paperWidth && raster.y >= 0);
    require(raster.columnPitch > 0 && raster.rowPitch > 0 && raster.width > 0);
    // Whole rows, but in the raster whose data is still to come.
    require(raster.rows.size() % raster.bytesPerRow() == 0 ||
            (!complete && &raster == &page.rasters.back()));
  }
}

struct Run {
  std::vector<Page> pages;
  Page inProgress;
  PrinterState state;
  Warnings warnings;
  bool operator==(const Run&) const = default;
};

// The run before finish() and after it.
std::pair<Run, Run> run(std::span<const std::uint8_t> stream, const Model& model, std::size_t cut) {
  std::vector<Page> pages;
  Interpreter printer(
      [&](Page&& page) {
        checkPage(page, model);
        pages.push_back(std::move(page));
      },
      model);
  for (std::size_t from = 0; from < stream.size();) {
    const std::size_t n = cut == 0 ? stream.size() - from : std::min(cut, stream.size() - from);
    printer.feed(stream.subspan(from, n));
    require(markBytes(printer.page()) <= Interpreter::kMaxPageBytes);
    from += n;
  }
  require(printer.offset() == stream.size());
  require(printer.pagesDone() == pages.size());
  Run before{pages, printer.page(), printer.state(), printer.warnings()};
  printer.finish();
  Run after{std::move(pages), printer.page(), printer.state(), printer.warnings()};
  return {std::move(before), std::move(after)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cut = data[0] == 0 ? 1 : data[0];
  const Model& model = data[1] & 1 ? kModel9Pin : kModel24Pin;
  const std::span<const std::uint8_t> stream(data + 2, size - 2);

  const auto [wholeBefore, wholeAfter] = run(stream, model, 0);
  const auto [cutBefore, cutAfter] = run(stream, model, cut);
  require(cutBefore == wholeBefore);
  require(cutAfter == wholeAfter);

  checkPage(wholeBefore.inProgress, model, false);
  require(wholeAfter.inProgress.empty());
  require(wholeAfter.pages.size() <= stream.size() + 1);
  const Warnings& w = wholeAfter.warnings;
  require(w.skipped <= stream.size() + 1);
  require((w.skipped == 0) == (w.firstSkippedSize == 0));
  require(w.skipped == 0 || w.firstSkippedOffset < stream.size());
  return 0;
}
