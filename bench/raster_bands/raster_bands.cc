// The printer application's conversion of raster to ESC/P as a process of its own, for the
// benchmark to set beside CUPS's filter doing the same: each page of a PWG raster file through
// the driver's band writer, as the raster callbacks take its rows, the bytes written to standard
// output in blocks as the driver writes them to its device. Links libcups and the band writer
// alone, as the filter links libcups alone.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "printer_app/bit_image_bands.h"

namespace {

constexpr int kMargin = 45;      // the head's first column, 1/4 in from the edge at 180 dpi
constexpr int kCarriage = 1440;  // 8 in of it

bool put(std::vector<std::uint8_t>& out) {
  const bool ok = ::write(1, out.data(), out.size()) == static_cast<ssize_t>(out.size());
  out.clear();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  std::vector<std::uint8_t> out = {0x1B, '@'}, row;
  while (cupsRasterReadHeader2(raster, &header)) {
    row.resize(header.cupsBytesPerLine);
    quill::printer_app::BandWriter bands(quill::printer_app::kEscp24Bands, kMargin, kCarriage);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) == 0) return 1;
      bands.addRow(row.data(), out);
      if (out.size() >= 64 * 1024 && !put(out)) return 1;
    }
    bands.endPage(out);
  }
  cupsRasterClose(raster);
  ::close(fd);
  return put(out) ? 0 : 1;
}
