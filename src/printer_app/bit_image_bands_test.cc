#include "printer_app/bit_image_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "escp/model.h"
#include "support/escp_dots.h"

namespace quill::printer_app {
namespace {

using testing::DotPages;
using testing::Dots;
using testing::RasterGrid;
using testing::readDots;

// Each format as the interpreter reads it: its printer and the raster grid of its bands.
struct Printer {
  BandFormat format;
  const escp::Model& model;
  RasterGrid grid;
};
const Printer k24Pin{kEscp24Bands, escp::kModel24Pin, {180, 180, 0}};
const Printer k9Pin{kEscp9Bands, escp::kModel9Pin, {120, 72, 0}};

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

// The one page's dots, the interpreter having read nothing but bands that print.
Dots onlyPage(const DotPages& r) {
  EXPECT_EQ(testing::faultsOf(r), "");
  EXPECT_EQ(r.pages.size(), 1u);
  return r.pages.empty() ? Dots{} : r.pages[0];
}

TEST(BitImageBands, ThePictureComesBackDotForDot) {
  for (const Printer& printer : {k24Pin, k9Pin}) {
    std::mt19937 random(7);
    Picture picture(203, 130);
    for (int i = 0; i < 900; ++i) picture.set(random() % 203, random() % 130);
    for (int x = 0; x < 203; ++x) picture.set(x, 129);  // a rule along the last row
    EXPECT_EQ(
        onlyPage(readDots(print(picture, printer.format, 0, 203), printer.model, printer.grid)),
        picture.dots)
        << int(printer.format.density);
  }
}

TEST(BitImageBands, BlankBandsAreFedOverAndTrailingOnesLeftToTheFormFeed) {
  Picture picture(100, 24 * 20);
  picture.set(5, 0);         // band 0
  picture.set(50, 24 * 15);  // band 15: 14 blank bands between
  const std::string out = print(picture, kEscp24Bands, 0, 100);
  const DotPages r = readDots(out, escp::kModel24Pin, k24Pin.grid);
  EXPECT_EQ(onlyPage(r), picture.dots);
  // Band 0's own feed and 14 blank bands: 15 * 24 = 360 = 255 + 105 in two feeds; the five
  // bands after band 15 are left to the form feed, which follows its carriage return.
  EXPECT_NE(out.find("\r\x1BJ\xFF\x1BJ\x69\x1B$"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 2), "\r\f");
  EXPECT_EQ(std::count(out.begin(), out.end(), 'J'), 2);
}

TEST(BitImageBands, PrintsOnlyTheColumnsAskedFor) {
  Picture picture(64, 8);
  picture.set(3, 0);  // in the margin left out
  picture.set(10, 1);
  picture.set(40, 2);  // past the width
  EXPECT_EQ(onlyPage(readDots(print(picture, kEscp9Bands, 8, 24), escp::kModel9Pin, {120, 72, 8})),
            (Dots{{10, 1}}));
}

TEST(BitImageBands, AnEmptyPageIsOneFormFeed) {
  Picture picture(40, 50);
  EXPECT_EQ(print(picture, kEscp24Bands, 0, 40), "\f");
}

}  // namespace
}  // namespace quill::printer_app
