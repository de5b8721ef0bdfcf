// What a printable code prints as: the national replacement sets of ESC R over ASCII, the PC437
// and italic tables of ESC t over the upper half, and the widths of proportional spacing.
#pragma once

#include <cstdint>

#include "escp/model.h"

namespace quill::escp {

// What a code gives in a table: a character to print, a control code, or nothing at all.
struct CharacterCode {
  enum class Kind : std::uint8_t { Printable, Control, Ignored };
  Kind kind = Kind::Ignored;
  char32_t character = 0;    // Printable: as Unicode
  std::uint8_t control = 0;  // Control: the code 0-31 it acts as
  bool italic = false;       // Printable: the italic table's upper half
};

// Whether ESC R n names a national set the model knows.
bool isNationalSet(std::uint8_t set);

// The code in the table in force: codes 0-31 are controls; 127 (DEL) is ignored; 32-126 print
// ASCII with the national set's replacements; the upper half as the table says (in the italic
// table 128-159 are controls when upperControls, else ignored).
CharacterCode characterFor(std::uint8_t code, CharacterTable table, std::uint8_t nationalSet,
                           bool upperControls);

// The advance of a character in proportional spacing, in 1/360 in (before condensed, double width
// and the character space).
int proportionalWidth360(char32_t character);

}  // namespace quill::escp
