// Everything an ESC/P printer keeps between bytes, apart from the marks on the page: where the
// print head is and what is in force. ESC @ brings it back to initialState(); every other setting
// lasts until a command changes it, across pages and across files.
#pragma once

#include <array>
#include <cstdint>

#include "escp/model.h"
#include "escp/page.h"

namespace quill::escp {

enum class Script : std::uint8_t { Normal, Superscript, Subscript };

// What ESC = and ESC > do to the high bit of every byte of text and bit image that follows.
enum class HighBit : std::uint8_t { AsSent, Cleared, Set };

struct PrinterState {
  static constexpr int kMaxTabs = 32;
  static constexpr int kMaxVerticalTabs = 16;

  // The print position, from the paper's top left corner; y is the top of the print head.
  int x = 0;
  int y = 0;

  // Down the page, from its top of form.
  int lineSpacing = 0;
  int pageLength = 0;
  int topMargin = 0;     // where each page's first line is
  int bottomMargin = 0;  // where printing stops: a line feed to here or past starts a new page
  std::array<int, kMaxVerticalTabs> verticalTabs{};  // ascending, from the top of form
  std::uint8_t verticalTabCount = 0;

  // Across, as paper x: printing stays from leftMargin to rightMargin.
  int leftMargin = 0;
  int rightMargin = 0;
  // Tab stops as columns from the left margin, ascending; a column is as wide as a character of
  // the pitch in force when HT comes, so the stops follow the pitch.
  std::array<std::uint8_t, kMaxTabs> tabColumns{};
  std::uint8_t tabCount = 0;

  // The character and how it is printed.
  int pitch = 10;  // 10, 12 or 15 characters per inch (ESC P, ESC M, ESC g, ESC !)
  // ESC X m: a pitch of 360/m characters per inch, as an advance (0: the pitch above); and its
  // point size, in half points (0: the head's own, 10.5 points).
  int scalableAdvance = 0;
  int halfPoints = 0;
  int motionIndex = 0;  // ESC c: every character's advance, ESC SP's space included (0: none)
  bool proportional = false;
  bool condensed = false;        // SI; has no effect at 15 cpi
  bool doubleWidth = false;      // ESC W 1
  bool doubleWidthLine = false;  // SO: double width until the line ends
  bool doubleHeight = false;     // ESC w 1
  // ESC w 1 came on the page's first line: that line prints at single height, the next ones
  // doubled.
  bool doubleHeightHeld = false;
  bool emphasized = false;
  bool doubleStrike = false;
  bool italic = false;  // ESC 4
  bool underline = false;
  bool strikethrough = false;  // ESC ( - 3 0 1 2 d
  bool overscore = false;      // ESC ( - 3 0 1 3 d
  bool doubleScore = false;    // the last ESC ( - asked for double lines
  bool outline = false;
  bool shadow = false;
  std::uint8_t colour = 0;  // ESC r n, 0 (black) to 6
  Script script = Script::Normal;
  bool letterQuality = false;  // ESC x 1; draft otherwise
  Typeface typeface = Typeface::Roman;
  CharacterTable table = CharacterTable::Pc437;  // the one of tableSlots that ESC t selected
  // ESC ( t assigns a registered table to each of the four ESC t selects from.
  std::array<CharacterTable, 4> tableSlots{CharacterTable::Italic, CharacterTable::Pc437,
                                           CharacterTable::UserDefined, CharacterTable::Pc437};
  std::uint8_t tableSlot = 1;
  std::uint8_t nationalSet = 0;     // ESC R n: which characters 0x23-0x7E replace
  std::uint8_t characterSpace = 0;  // ESC SP n, in the model's space unit of the quality in force
  bool upperControls = true;  // ESC 7 (true) / ESC 6: 128-159 of the italic table are controls
  HighBit highBit = HighBit::AsSent;

  // The densities ESC K, ESC L, ESC Y and ESC Z print in (ESC ? reassigns them).
  std::array<std::uint8_t, 4> imageModes{0, 1, 2, 3};
  // ESC ( G 1: raster graphics (ESC .) are printed; text and bit images still are too.
  bool graphicsMode = false;
  // ESC ( U: the unit of ESC ( C, ( c, ( V, ( v, ESC $ and ESC \ (0: the model's units).
  int definedUnit = 0;

  bool operator==(const PrinterState&) const = default;
};

// The state after ESC @ on the model, at the top of form.
PrinterState initialState(const Model& model);

}  // namespace quill::escp
