#include "printer_app/bit_image_bands.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

namespace quill::printer_app {
namespace {

using Dots = std::set<std::pair<int, int>>;  // (x, y) of each dot, in the raster's own pixels

// Reads the bands back as the print head would lay them down: the dots and the feeds.
struct ReadBack {
  Dots dots;
  std::vector<int> feeds;
  int formFeeds = 0;
  std::vector<std::uint8_t> commands;  // the command byte after each ESC, in order
};

ReadBack readBack(const std::vector<std::uint8_t>& bytes, const BandFormat& format,
                  int firstColumn) {
  ReadBack r;
  int row = 0, x = 0;
  const int rowsPerFeedUnit = format.dotsPerColumn;  // a band's rows for its feed
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t b = bytes[i++];
    if (b == 0x0D) {
      x = 0;
    } else if (b == 0x0C) {
      ++r.formFeeds;
    } else if (b == 0x1B) {
      const std::uint8_t c = bytes[i++];
      r.commands.push_back(c);
      if (c == 'J') {
        const int n = bytes[i++];
        r.feeds.push_back(n);
        row += n * rowsPerFeedUnit / format.feedPerBand;
      } else if (c == '$') {
        const int steps = bytes[i] | bytes[i + 1] << 8;
        i += 2;
        x = steps * format.dotsPerInchAcross / 60;
      } else if (c == '*') {
        EXPECT_EQ(bytes[i++], format.density);
        const int columns = bytes[i] | bytes[i + 1] << 8;
        i += 2;
        const int per = format.dotsPerColumn / 8;
        for (int col = 0; col < columns; ++col, ++x) {
          for (int dot = 0; dot < format.dotsPerColumn; ++dot) {
            if (bytes[i + col * per + dot / 8] & (0x80 >> (dot % 8))) {
              r.dots.insert({firstColumn + x, row + dot});
            }
          }
        }
        i += static_cast<std::size_t>(columns * per);
      } else {
        ADD_FAILURE() << "unexpected ESC " << int(c);
      }
    } else {
      ADD_FAILURE() << "unexpected byte " << int(b);
    }
  }
  return r;
}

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

std::vector<std::uint8_t> print(const Picture& picture, const BandFormat& format, int first,
                                int width) {
  BandWriter writer(format, first, width);
  std::vector<std::uint8_t> out;
  for (const auto& row : picture.rows) writer.addRow(row.data(), out);
  writer.endPage(out);
  return out;
}

TEST(BitImageBands, ThePictureComesBackDotForDot) {
  for (const BandFormat& format : {kEscp24Bands, kEscp9Bands}) {
    std::mt19937 random(7);
    Picture picture(203, 130);
    for (int i = 0; i < 900; ++i) picture.set(random() % 203, random() % 130);
    // A blank stripe of several bands, which is fed over.
    const ReadBack r = readBack(print(picture, format, 0, 203), format, 0);
    EXPECT_EQ(r.dots, picture.dots) << int(format.density);
    EXPECT_EQ(r.formFeeds, 1);
  }
}

TEST(BitImageBands, BlankBandsAreFedOverAndTrailingOnesLeftToTheFormFeed) {
  const BandFormat format = kEscp24Bands;
  Picture picture(100, 24 * 20);
  picture.set(5, 0);         // band 0
  picture.set(50, 24 * 15);  // band 15: 14 blank bands between
  const ReadBack r = readBack(print(picture, format, 0, 100), format, 0);
  EXPECT_EQ(r.dots, picture.dots);
  // Band 0's own feed and 14 blank bands: 15 * 24 = 360 = 255 + 105; nothing after band 15.
  EXPECT_EQ(r.feeds, (std::vector<int>{255, 105}));
  EXPECT_EQ(r.commands, (std::vector<std::uint8_t>{'$', '*', 'J', 'J', '$', '*'}));
}

TEST(BitImageBands, PrintsOnlyTheColumnsAskedFor) {
  Picture picture(64, 8);
  picture.set(3, 0);  // in the margin left out
  picture.set(10, 1);
  picture.set(40, 2);  // past the width
  const ReadBack r = readBack(print(picture, kEscp9Bands, 8, 24), kEscp9Bands, 8);
  EXPECT_EQ(r.dots, (Dots{{10, 1}}));
}

TEST(BitImageBands, AnEmptyPageIsOneFormFeed) {
  Picture picture(40, 50);
  EXPECT_EQ(print(picture, kEscp24Bands, 0, 40), (std::vector<std::uint8_t>{0x0C}));
}

}  // namespace
}  // namespace quill::printer_app
