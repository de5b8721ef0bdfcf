// What a printer put on paper, as the ESC/P interpreter (interpreter.h) reads it from the bytes
// and a renderer draws it: pages of positioned marks, in units fine enough for every position a
// byte stream can reach. Knows nothing of files, screens or fonts.
#pragma once

#include <cstdint>
#include <vector>

namespace quill::escp {

// Positions and sizes on the paper are in 1/2160 inch: the least common multiple of the units
// the printers count in (1/60 to 1/360 in across, 1/180 and 1/216 in down), so that every
// position is a whole number and nothing drifts over a page.
inline constexpr int kUnitsPerInch = 2160;

// The typeface a glyph is printed in. The numbers are those of ESC k n; Draft is the face of
// draft quality (ESC x 0), whatever typeface is selected for letter quality.
enum class Typeface : std::uint8_t {
  Roman = 0,
  SansSerif = 1,
  Courier = 2,
  Prestige = 3,
  Script = 4,
  OcrB = 5,
  OcrA = 6,
  Orator = 7,
  Draft = 255,
};

// How a glyph is printed, as bits: several may be in force at once.
enum GlyphStyle : std::uint16_t {
  kEmphasized = 1u << 0,    // ESC E: each dot doubled across (bold)
  kDoubleStrike = 1u << 1,  // ESC G: each line printed twice, the second a little lower
  kItalic = 1u << 2,
  kUnderline = 1u << 3,  // ESC - 1: a line under the cell, spaces included
  kOutline = 1u << 4,    // ESC q 1 and 3
  kShadow = 1u << 5,     // ESC q 2 and 3
  kSuperscript = 1u << 6,
  kSubscript = 1u << 7,
  kCondensed = 1u << 8,      // SI or ESC SI: the advance narrowed (see Glyph::advance)
  kStrikethrough = 1u << 9,  // ESC ( - with 2: a line through the middle of the letters
  kOverscore = 1u << 10,     // ESC ( - with 3: a line over them
  kDoubleScore = 1u << 11,   // the lines of ESC ( - drawn double (d 2 and 6)
};

// One character printed: where, what and how. (x, y) is the top left corner of its cell: the
// print position when it was printed, y being the top of the print head.
struct Glyph {
  int x = 0;
  int y = 0;
  char32_t character = U' ';  // as Unicode, through the character table in force
  std::uint8_t code = 0x20;   // the byte the stream gave for it
  Typeface face = Typeface::Roman;
  // The pitch selected (10, 12, 15 characters per inch; 0 for proportional), before condensed
  // and double width change the advance.
  std::uint8_t pitch = 10;
  std::uint16_t halfPoints = 0;   // ESC X's point size, in half points; 0: the head's (10.5)
  std::uint8_t widthFactor = 1;   // 2 with double width
  std::uint8_t heightFactor = 1;  // 2 with double height: the cell reaches a line further down
  std::uint16_t style = 0;        // GlyphStyle bits
  std::uint8_t colour =
      0;            // ESC r n: 0 black, 1 magenta, 2 cyan, 3 violet, 4 yellow, 5 red, 6 green
  int advance = 0;  // how far the print position moved across for it, spacing included
  int height = 0;   // the cell's height: the character's, times heightFactor

  bool operator==(const Glyph&) const = default;
};

// A band of bit-image columns (ESC *, ESC K, ESC L, ESC Y, ESC Z, ESC ^) printed from one print
// position. Column i stands at x + i * columnPitch; within it dot j (from the top) at
// y + j * dotPitch. Each column is dotsPerColumn / 8 bytes, the first byte's high bit the top dot.
struct BitImage {
  int x = 0;
  int y = 0;
  int columnPitch = 0;
  int dotPitch = 0;
  int dotsPerColumn = 8;  // 8, 24 or 48 (9 for the ninth pin of ESC ^)
  std::vector<std::uint8_t> columns;
  int dotDiameter = 0;  // of the dot the pins print; 0 for the 24-pin's, 1/120 in

  int columnCount() const {
    return dotsPerColumn <= 0 ? 0 : static_cast<int>(columns.size()) / ((dotsPerColumn + 7) / 8);
  }
  bool operator==(const BitImage&) const = default;
};

// Rows of raster graphics (ESC . in graphics mode) printed from one print position: row j stands
// at y + j * rowPitch, and within it dot i at x + i * columnPitch. Each row is (width + 7) / 8
// bytes, the first byte's high bit the leftmost dot.
struct RasterImage {
  int x = 0;
  int y = 0;
  int columnPitch = 0;
  int rowPitch = 0;
  int width = 0;  // dots in a row
  std::vector<std::uint8_t> rows;
  std::uint8_t colour = 0;  // of the ribbon or ink (ESC r, TIFF mode's #COLR), as Glyph::colour

  int bytesPerRow() const { return (width + 7) / 8; }
  int rowCount() const { return width <= 0 ? 0 : static_cast<int>(rows.size()) / bytesPerRow(); }
  bool operator==(const RasterImage&) const = default;
};

// One sheet: its size when it was ejected and the marks on it in the order they were printed.
struct Page {
  int width = 0;   // the paper's width
  int length = 0;  // the page length in force when the page ended
  std::vector<Glyph> glyphs;
  std::vector<BitImage> images;
  std::vector<RasterImage> rasters;

  bool empty() const { return glyphs.empty() && images.empty() && rasters.empty(); }
  bool operator==(const Page&) const = default;
};

}  // namespace quill::escp
