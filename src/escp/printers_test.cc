#include "escp/printers.h"

#include <gtest/gtest.h>

namespace quill::escp {
namespace {

// A driver's bands are read back by the model they are written for: each printer's density is
// one its model prints, at the resolution stated, and a band's feed moves the paper by its height.
TEST(Printers, EachPrintersBandsAreADensityOfItsModelAtTheirResolution) {
  for (const Printer* printer : {&kPrinter24Pin, &kPrinter9Pin}) {
    SCOPED_TRACE(printer->model->name);
    const std::optional<Density> density = imageDensity(*printer->model, printer->bandDensity);
    ASSERT_TRUE(density);
    EXPECT_EQ(density->columnPitch * printer->xDpi, kUnitsPerInch);
    EXPECT_EQ(density->dotPitch * printer->yDpi, kUnitsPerInch);
    EXPECT_EQ(density->dotsPerColumn, printer->dotsPerBand);
    EXPECT_EQ(printer->feedPerBand * printer->model->feedUnit,
              printer->dotsPerBand * density->dotPitch);
  }
}

TEST(Printers, APitchsCharactersFillTheCarriage) {
  struct Case {
    int pitch, columns;
  };
  for (const Case& c : {Case{10, 80}, {12, 96}, {15, 120}, {17, 137}, {20, 160}}) {
    EXPECT_EQ(kNarrowCarriage / characterWidth(c.pitch), c.columns) << c.pitch;
  }
  EXPECT_EQ(carriageFor(kUnitsPerInch * 17 / 2), kNarrowCarriage);
  EXPECT_EQ(carriageFor(kUnitsPerInch * 14), kWideCarriage);
}

}  // namespace
}  // namespace quill::escp
