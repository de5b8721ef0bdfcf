// What a program that writes ESC/P for one of the printers the interpreter stands for must know
// of it beside its model (model.h): how it prints a picture (the bit-image density of its bands,
// their dots and resolution, the feed from one band to the next), its carriage and the widths of
// its pitches. Written once here, the drivers of the printer application and the interpreter that
// reads their bytes back can never disagree.
#pragma once

#include <cstdint>

#include "escp/model.h"
#include "escp/page.h"

namespace quill::escp {

struct Printer {
  const Model* model;
  std::uint8_t bandDensity;  // ESC * m of a picture's bands
  int dotsPerBand;           // the pins one pass fires: 24, or 8 of the 9
  int xDpi;                  // the band's columns an inch
  int yDpi;                  // its rows an inch: the pins' pitch
  int feedPerBand;           // ESC J n that moves the paper one band down
};

// 24 pins 1/180 in apart, ESC * 39 at 180 dpi, feeds in 1/180 in.
inline constexpr Printer kPrinter24Pin{&kModel24Pin, 39, 24, 180, 180, 24};
// 8 of 9 pins 1/72 in apart, ESC * 1 at 120 dpi, feeds in 1/216 in.
inline constexpr Printer kPrinter9Pin{&kModel9Pin, 1, 8, 120, 72, 24};

// The carriage, in page units: a narrow one prints 8 in across, a wide one 13.6 in, which paper
// wider than 10 in needs.
inline constexpr int kNarrowCarriage = kUnitsPerInch * 8;
inline constexpr int kWideCarriage = kUnitsPerInch * 136 / 10;
inline constexpr int kWideCarriageFrom = kUnitsPerInch * 10;

// The carriage that paper of this width (in page units) takes.
constexpr int carriageFor(int paperWidth) {
  return paperWidth > kWideCarriageFrom ? kWideCarriage : kNarrowCarriage;
}

// A character's width, in page units, at a pitch the printer selects: 10, 12 and 15 cpi, and
// condensed 10 and 12 cpi (17.14 and 20 cpi). Another pitch is taken as 10.
constexpr int characterWidth(int pitch) {
  switch (pitch) {
    case 12:
      return kUnitsPerInch / 12;
    case 15:
      return kUnitsPerInch / 15;
    case 17:
      return kUnitsPerInch * 7 / 120;
    case 20:
      return kUnitsPerInch / 20;
    default:
      return kUnitsPerInch / 10;
  }
}

}  // namespace quill::escp
