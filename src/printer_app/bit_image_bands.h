// A page of 1-bit raster made into the printer's bit-image bands: each band of rows one pass of
// the print head (ESC *), the paper then fed by the band's height (ESC J); bands with no dot are
// only fed over, and the feeds after the last printed band are left to the form feed. Pure.
#pragma once

#include <cstdint>
#include <vector>

#include "escp/printers.h"

namespace quill::printer_app {

// How a printer's head takes a band.
struct BandFormat {
  std::uint8_t density;   // ESC * m
  int dotsPerColumn;      // pins fired in one column: 24 or 8
  int dotsPerInchAcross;  // of the density
  int feedPerBand;        // ESC J n that moves the paper one band down
};

// The bands of a printer as escp/ has its facts.
constexpr BandFormat bandsOf(const escp::Printer& printer) {
  return {printer.bandDensity, printer.dotsPerBand, printer.xDpi, printer.feedPerBand};
}
inline constexpr BandFormat kEscp24Bands = bandsOf(escp::kPrinter24Pin);
inline constexpr BandFormat kEscp9Bands = bandsOf(escp::kPrinter9Pin);

class BandWriter {
 public:
  // Prints `width` columns of each row, from the row's column `firstColumn` on.
  BandWriter(const BandFormat& format, int firstColumn, int width);

  // Takes the next row: 1 bit a pixel, the first pixel in the high bit, 1 for black; the row
  // holds at least firstColumn + width pixels. Appends the bytes of each band it completes.
  void addRow(const std::uint8_t* row, std::vector<std::uint8_t>& out);
  // Prints a band left unfinished and ends the page with a form feed.
  void endPage(std::vector<std::uint8_t>& out);

 private:
  void endGroup();  // the last rows taken, up to eight, into a byte of each column
  void endBand(std::vector<std::uint8_t>& out);
  void feed(std::vector<std::uint8_t>& out);

  BandFormat format_;
  int firstColumn_;
  int width_;
  int bytesPerColumn_;
  int firstByte_;  // the span of each row's bytes that holds the columns printed
  int spanBytes_;
  std::uint8_t firstMask_ = 0, lastMask_ = 0;  // the pixels of the span's end bytes printed
  int planeSize_;
  // The band, a plane for each byte of a column: plane b holds byte b of every column.
  std::vector<std::uint8_t> planes_;
  // The eight rows of a column byte: byte i of row r at i * 8 + r.
  std::vector<std::uint8_t> group_;
  int rows_ = 0;         // rows in the band so far
  bool inked_ = false;   // a dot in the band
  int pendingFeed_ = 0;  // feed owed before the next printed band
};

}  // namespace quill::printer_app
