#include "printer_app/bit_image_bands.h"

#include <algorithm>
#include <cstring>

namespace quill::printer_app {
namespace {

constexpr std::uint8_t kEsc = 0x1B, kCr = 0x0D, kFf = 0x0C;
constexpr int kMostFeed = 255;             // ESC J n
constexpr int kPositionUnitsPerInch = 60;  // ESC $ nL nH
// A plane holds a column byte for each pixel of the span's bytes: the span's first byte may
// begin up to 7 pixels before the first column printed, and its last end 7 past the last.
constexpr int kPad = 8;

void put16(std::vector<std::uint8_t>& out, int n) {
  out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
}

// The 8 x 8 bits of eight bytes turned a quarter: bit 7 - c of byte r (row r, the first in the
// high byte) becomes bit 7 - r of byte c (Hacker's Delight, transpose8).
std::uint64_t transposed(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  return x ^ t ^ (t << 28);
}

// Eight bytes in memory as a number whose first byte is the high one, and back.
std::uint64_t loadHighFirst(const std::uint8_t* p) {
  std::uint64_t x = 0;
  std::memcpy(&x, p, sizeof x);
  return __builtin_bswap64(x);
}
void storeHighFirst(std::uint8_t* p, std::uint64_t x) {
  x = __builtin_bswap64(x);
  std::memcpy(p, &x, sizeof x);
}

}  // namespace

BandWriter::BandWriter(const BandFormat& format, int firstColumn, int width)
    : format_(format),
      firstColumn_(std::max(0, firstColumn)),
      width_(std::max(0, width)),
      bytesPerColumn_(format.dotsPerColumn / 8),
      firstByte_(firstColumn_ / 8),
      spanBytes_(width_ == 0 ? 0 : (firstColumn_ + width_ - 1) / 8 - firstByte_ + 1),
      planeSize_(spanBytes_ * 8 + 2 * kPad),
      planes_(static_cast<std::size_t>(planeSize_) * bytesPerColumn_),
      group_(static_cast<std::size_t>(spanBytes_) * 8) {
  // The span's ends reach past the columns printed: those pixels are masked off as rows come.
  if (spanBytes_ > 0) {
    const int lead = firstColumn_ - firstByte_ * 8;
    const int trail = (firstByte_ + spanBytes_) * 8 - (firstColumn_ + width_);
    firstMask_ = static_cast<std::uint8_t>(0xFFu >> lead);
    lastMask_ = static_cast<std::uint8_t>(0xFFu << trail);
    if (spanBytes_ == 1) firstMask_ &= lastMask_;
  }
}

void BandWriter::addRow(const std::uint8_t* row, std::vector<std::uint8_t>& out) {
  // Eight rows make one byte of each column. Each span byte of them is kept beside the same
  // byte of the other seven rows, so that the eight are turned a quarter in one step.
  if (spanBytes_ > 0) {
    const int r = rows_ % 8;
    const std::uint8_t* from = row + firstByte_;
    std::uint8_t* into = group_.data() + r;
    for (int i = 0; i < spanBytes_; ++i) into[i * 8] = from[i];
    into[0] &= firstMask_;
    into[(spanBytes_ - 1) * 8] &= lastMask_;
  }
  ++rows_;
  if (rows_ % 8 == 0) endGroup();
  if (rows_ == format_.dotsPerColumn) endBand(out);
}

void BandWriter::endGroup() {
  const int inGroup = (rows_ - 1) % 8 + 1;
  // The rows a page ends before filling the group are blank.
  for (int r = inGroup; r < 8; ++r) {
    for (int i = 0; i < spanBytes_; ++i) group_[static_cast<std::size_t>(i) * 8 + r] = 0;
  }
  std::uint8_t* plane =
      planes_.data() + static_cast<std::size_t>((rows_ - 1) / 8) * planeSize_ + kPad;
  for (int i = 0; i < spanBytes_; ++i) {
    const std::uint64_t rows = loadHighFirst(group_.data() + static_cast<std::size_t>(i) * 8);
    // Most of a page is white: eight blank bytes make eight blank column bytes.
    if (rows == 0) continue;
    storeHighFirst(plane + i * 8, transposed(rows));
    inked_ = true;
  }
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
    // Column x of the printed span is pixel x of the planes past the lead of the span's first
    // byte.
    const int lead = firstColumn_ - firstByte_ * 8 + kPad;
    const auto at = [&](int x, int b) {
      return planes_[static_cast<std::size_t>(b) * planeSize_ + static_cast<std::size_t>(lead + x)];
    };
    const auto columnBlank = [&](int x) {
      for (int b = 0; b < bytesPerColumn_; ++b) {
        if (at(x, b)) return false;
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
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(last - first) * bytesPerColumn_);
    std::uint8_t* column = out.data() + start;
    for (int x = first; x < last; ++x) {
      for (int b = 0; b < bytesPerColumn_; ++b) *column++ = at(x, b);
    }
    out.push_back(kCr);
    std::fill(planes_.begin(), planes_.end(), 0);
    inked_ = false;
  }
  pendingFeed_ += format_.feedPerBand;
  rows_ = 0;
}

void BandWriter::endPage(std::vector<std::uint8_t>& out) {
  if (rows_ % 8 != 0) endGroup();
  if (rows_ > 0) endBand(out);
  pendingFeed_ = 0;
  out.push_back(kFf);
}

}  // namespace quill::printer_app
