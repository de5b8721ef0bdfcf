// The printer the interpreter stands for: every choice the ESC/P command reference leaves to the
// model (the paper, the units of the feeds and moves, the defaults in force after ESC @, the dot),
// in one table, with the bit-image densities each model prints (imageDensity). The manual page's
// table of the model (doc/quillmnu.1) is this one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "escp/page.h"

namespace quill::escp {

// The character table in force (ESC t n): what the codes 128 to 255 print.
enum class CharacterTable : std::uint8_t {
  Italic = 0,  // the upper half prints the lower half in italic; 128-159 are control codes
  Pc437 = 1,   // the PC437 graphics table
  // 1 + each code page of platform/code_pages.h from here, PC437 first (characters.h: tableOf)
  UserDefined = 255,  // ESC t 2 after ESC @: the user-defined characters, not modelled
};

// A printer's fixed choices. Lengths are in page units (kUnitsPerInch); a unit of a command is
// the length of its step: ESC 3 n moves n * feedUnit.
struct Model {
  std::string_view name;
  int pins = 24;  // 24, or 9 (8-dot bit images only, ESC ^ for the ninth pin)
  int paperWidth = 0;
  int printableLeft = 0;      // the paper x of the first printable column (left margin 0)
  int printableWidth = 0;     // from there to the widest right margin
  int pageLength = 0;         // the page length after ESC @
  int lineSpacing = 0;        // the line spacing after ESC @
  int feedUnit = 0;           // ESC 3 n, ESC J n, ESC j n
  int spacingAUnit = 0;       // ESC A n
  int fineFeedUnit = 0;       // ESC + n; 0 where the model does not know ESC +
  int absoluteUnit = 0;       // ESC $ nL nH, until ESC ( U sets a unit
  int relativeUnitDraft = 0;  // ESC \ nL nH in draft, until ESC ( U sets a unit
  int relativeUnitLq = 0;     // the same in letter quality
  int spaceUnitDraft = 0;     // ESC SP n in draft
  int spaceUnitLq = 0;        // ESC SP n in letter quality
  int extendedUnit = 0;       // ESC ( C, ( c, ( V, ( v until ESC ( U sets a unit
  int characterHeight = 0;    // a character cell's height at normal size
  int dotDiameter = 0;        // the diameter of one printed dot
  CharacterTable table = CharacterTable::Pc437;  // after ESC @
  bool letterQuality = false;                    // after ESC @: draft
  Typeface typeface = Typeface::Roman;           // after ESC @, printed in letter quality
  int typefaces = 8;          // ESC k n selects the faces 0 to typefaces - 1 (Roman to Orator)
  bool autoLineFeed = false;  // whether CR also feeds a line
};

// The layout of a bit image's dots in one density (ESC * m).
struct Density {
  int columnPitch = 0;    // across, between columns
  int dotPitch = 0;       // down, between the dots of a column
  int dotsPerColumn = 8;  // 8, 24 or 48
};

// The 24-pin printer: ESC/P 2 units (1/180 in feeds, 1/360 in fine feeds).
inline constexpr Model kModel24Pin{
    .name = "24-pin",
    .pins = 24,
    .paperWidth = kUnitsPerInch * 17 / 2,
    .printableLeft = kUnitsPerInch / 4,
    .printableWidth = kUnitsPerInch * 8,
    .pageLength = kUnitsPerInch * 11,
    .lineSpacing = kUnitsPerInch / 6,
    .feedUnit = kUnitsPerInch / 180,
    .spacingAUnit = kUnitsPerInch / 60,
    .fineFeedUnit = kUnitsPerInch / 360,
    .absoluteUnit = kUnitsPerInch / 60,
    .relativeUnitDraft = kUnitsPerInch / 120,
    .relativeUnitLq = kUnitsPerInch / 180,
    .spaceUnitDraft = kUnitsPerInch / 120,
    .spaceUnitLq = kUnitsPerInch / 180,
    .extendedUnit = kUnitsPerInch / 360,
    .characterHeight = kUnitsPerInch * 24 / 180,
    .dotDiameter = kUnitsPerInch / 120,
};

// The 9-pin printer: the 24-pin's paper and defaults, with 1/216 in feeds, 1/72 in between its
// pins, 8-dot bit images, its own dot and character, 1/120 in steps in either quality, and the
// two faces of its near letter quality, Roman and Sans Serif, beside draft.
inline constexpr Model kModel9Pin = [] {
  Model model = kModel24Pin;
  model.name = "9-pin";
  model.pins = 9;
  model.feedUnit = kUnitsPerInch / 216;
  model.spacingAUnit = kUnitsPerInch / 72;
  model.fineFeedUnit = 0;
  model.relativeUnitLq = kUnitsPerInch / 120;
  model.spaceUnitLq = kUnitsPerInch / 120;
  model.characterHeight = kUnitsPerInch * 9 / 72;
  model.dotDiameter = kUnitsPerInch / 72;
  model.typefaces = 2;
  return model;
}();

// The density ESC * m selects on the model; none for an m the model does not print.
std::optional<Density> imageDensity(const Model& model, std::uint8_t m);

// How many bytes a column of ESC * m takes, known or not, so that an image the model cannot print
// is still skipped whole.
int imageBytesPerColumn(std::uint8_t m);

}  // namespace quill::escp
