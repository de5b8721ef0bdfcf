// What a printable code prints as: the national replacement sets of ESC R over ASCII, the code
// pages and the italic table of ESC t (and ESC ( t) over the upper half, and the widths of
// proportional spacing.
#pragma once

#include <cstdint>
#include <optional>

#include "escp/model.h"
#include "platform/code_pages.h"

namespace quill::escp {

// What a code gives in a table: a character to print, a control code, or nothing at all.
struct CharacterCode {
  enum class Kind : std::uint8_t { Printable, Control, Ignored };
  Kind kind = Kind::Ignored;
  char32_t character = 0;    // Printable: as Unicode
  std::uint8_t control = 0;  // Control: the code 0-31 it acts as
  bool italic = false;       // Printable: the italic table's upper half
};

// The table that prints a code page, and the code page a table prints, if any.
constexpr CharacterTable tableOf(code_pages::CodePage page) {
  return static_cast<CharacterTable>(1 + static_cast<int>(page));
}
std::optional<code_pages::CodePage> codePageOf(CharacterTable table);

// The table ESC ( t names with d2 d3: italic, a code page, or none this printer keeps.
std::optional<CharacterTable> registeredTable(std::uint8_t table, std::uint8_t variant);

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
