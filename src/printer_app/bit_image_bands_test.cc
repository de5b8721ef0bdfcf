#include "printer_app/bit_image_bands.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

#include "support/bit_image_reader.h"

namespace quill::printer_app {
namespace {

using testing::BitImagePages;
using testing::Dots;
using testing::readBitImages;

struct Picture {
  int width, height;
  std::vector<std::vector<std::uint8_t>> rows;
  Dots dots;
  Picture(int w, int h) : width(w), height(h), rows(h, std::vector<std::uint8_t>((w + 7) / 8)) {}
  void set(int x, int y) {
    rows[y][x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    dots.insert({x, y});
  }
};

std::string print(const Picture& picture, const BandFormat& format, int first, int width) {
  BandWriter writer(format, first, width);
  std::vector<std::uint8_t> out;
  for (const auto& row : picture.rows) writer.addRow(row.data(), out);
  writer.endPage(out);
  return {out.begin(), out.end()};
}

Dots onlyPage(const BitImagePages& r) {
  EXPECT_EQ(r.faults, "");
  EXPECT_EQ(r.pages.size(), 1u);
  return r.pages.empty() ? Dots{} : r.pages[0];
}

TEST(BitImageBands, ThePictureComesBackDotForDot) {
  for (const BandFormat& format : {kEscp24Bands, kEscp9Bands}) {
    std::mt19937 random(7);
    Picture picture(203, 130);
    for (int i = 0; i < 900; ++i) picture.set(random() % 203, random() % 130);
    // A blank stripe of several bands, which is fed over.
    EXPECT_EQ(onlyPage(readBitImages(print(picture, format, 0, 203), format)), picture.dots)
        << int(format.density);
  }
}

TEST(BitImageBands, BlankBandsAreFedOverAndTrailingOnesLeftToTheFormFeed) {
  const BandFormat format = kEscp24Bands;
  Picture picture(100, 24 * 20);
  picture.set(5, 0);         // band 0
  picture.set(50, 24 * 15);  // band 15: 14 blank bands between
  const BitImagePages r = readBitImages(print(picture, format, 0, 100), format);
  EXPECT_EQ(onlyPage(r), picture.dots);
  // Band 0's own feed and 14 blank bands: 15 * 24 = 360 = 255 + 105; nothing after band 15.
  EXPECT_EQ(r.feeds, (std::vector<int>{255, 105}));
  EXPECT_EQ(r.escapes, (std::vector<std::uint8_t>{'$', '*', 'J', 'J', '$', '*'}));
}

TEST(BitImageBands, PrintsOnlyTheColumnsAskedFor) {
  Picture picture(64, 8);
  picture.set(3, 0);  // in the margin left out
  picture.set(10, 1);
  picture.set(40, 2);  // past the width
  EXPECT_EQ(onlyPage(readBitImages(print(picture, kEscp9Bands, 8, 24), kEscp9Bands, 8)),
            (Dots{{10, 1}}));
}

TEST(BitImageBands, AnEmptyPageIsOneFormFeed) {
  Picture picture(40, 50);
  EXPECT_EQ(print(picture, kEscp24Bands, 0, 40), "\f");
}

}  // namespace
}  // namespace quill::printer_app
