#include "printer_app/bit_image_bands.h"

#include <algorithm>

namespace quill::printer_app {
namespace {

constexpr std::uint8_t kEsc = 0x1B, kCr = 0x0D, kFf = 0x0C;
constexpr int kMostFeed = 255;             // ESC J n
constexpr int kPositionUnitsPerInch = 60;  // ESC $ nL nH

void put16(std::vector<std::uint8_t>& out, int n) {
  out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
}

}  // namespace

BandWriter::BandWriter(const BandFormat& format, int firstColumn, int width)
    : format_(format),
      firstColumn_(std::max(0, firstColumn)),
      width_(std::max(0, width)),
      bytesPerColumn_(format.dotsPerColumn / 8),
      band_(static_cast<std::size_t>(width_) * bytesPerColumn_) {}

void BandWriter::addRow(const std::uint8_t* row, std::vector<std::uint8_t>& out) {
  const int byteInColumn = rows_ / 8;
  const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (rows_ % 8));
  for (int x = 0; x < width_;) {
    const int pixel = firstColumn_ + x;
    const std::uint8_t byte = row[pixel / 8];
    // Most of a page is white: a blank byte of the row skips to the next byte at once.
    if (byte == 0) {
      x += 8 - pixel % 8;
      continue;
    }
    if (byte & (0x80 >> (pixel % 8))) {
      band_[static_cast<std::size_t>(x) * bytesPerColumn_ + byteInColumn] |= bit;
      inked_ = true;
    }
    ++x;
  }
  if (++rows_ == format_.dotsPerColumn) endBand(out);
}

void BandWriter::feed(std::vector<std::uint8_t>& out) {
  while (pendingFeed_ > 0) {
    const int n = std::min(pendingFeed_, kMostFeed);
    out.insert(out.end(), {kEsc, 'J', static_cast<std::uint8_t>(n)});
    pendingFeed_ -= n;
  }
}

void BandWriter::endBand(std::vector<std::uint8_t>& out) {
  if (inked_) {
    const auto columnBlank = [&](int x) {
      for (int b = 0; b < bytesPerColumn_; ++b) {
        if (band_[static_cast<std::size_t>(x) * bytesPerColumn_ + b]) return false;
      }
      return true;
    };
    int last = width_;
    while (last > 0 && columnBlank(last - 1)) --last;
    int first = 0;
    while (first < last && columnBlank(first)) ++first;
    // The head is moved over blank columns on the left rather than printing them, in steps
    // of 1/60 in, the unit of ESC $.
    const int dotsPerStep = format_.dotsPerInchAcross / kPositionUnitsPerInch;
    const int steps = first / dotsPerStep;
    first = steps * dotsPerStep;
    feed(out);
    if (steps > 0) {
      out.insert(out.end(), {kEsc, '$'});
      put16(out, steps);
    }
    out.insert(out.end(), {kEsc, '*', format_.density});
    put16(out, last - first);
    out.insert(out.end(), band_.begin() + static_cast<std::ptrdiff_t>(first) * bytesPerColumn_,
               band_.begin() + static_cast<std::ptrdiff_t>(last) * bytesPerColumn_);
    out.push_back(kCr);
    std::fill(band_.begin(), band_.end(), 0);
    inked_ = false;
  }
  pendingFeed_ += format_.feedPerBand;
  rows_ = 0;
}

void BandWriter::endPage(std::vector<std::uint8_t>& out) {
  if (rows_ > 0) endBand(out);
  pendingFeed_ = 0;
  out.push_back(kFf);
}

}  // namespace quill::printer_app
