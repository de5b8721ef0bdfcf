#include "printer_app/printer_icons.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quill::printer_app {
namespace {

std::uint32_t bigEndian(std::span<const unsigned char> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// Each size is a PNG of the square PAPPL names it by, in colour with alpha, whole to its end.
TEST(PrinterIcons, EachIsAPngOfItsSize) {
  const std::pair<IconSize, std::uint32_t> sizes[] = {
      {IconSize::Small, 48}, {IconSize::Medium, 128}, {IconSize::Large, 512}};
  for (const auto& [size, pixels] : sizes) {
    const std::span<const unsigned char> png = printerIcon(size);
    ASSERT_GT(png.size(), 45u) << pixels;
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin())) << pixels;
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(bigEndian(png, 16), pixels);
    EXPECT_EQ(bigEndian(png, 20), pixels);
    EXPECT_EQ(png[24], 8);  // bits per sample
    EXPECT_EQ(png[25], 6);  // RGBA
    EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
  }
}

}  // namespace
}  // namespace quill::printer_app
