// The printer's character tables for the codes 128 to 255, as Unicode, with the numbers the
// ESC/P command reference gives each for ESC ( t. Written once here: the printer's text
// conversion, the command line, the printer application and the interpreter all read them.
// Codes 32 to 126 are ASCII in every table (a national set of ESC R may change a few).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quill::code_pages {

enum class CodePage : std::uint8_t { Pc437, Pc850, Pc852, Pc858, Pc860, Pc863, Pc865, Pc866 };

struct CodePageInfo {
  CodePage page;
  int number;                // 850
  std::string_view keyword;  // "pc850", as IPP and the command line spell it
  std::string_view label;    // "PC850 (Multilingual)", as a person reads it in a list
  // ESC ( t 3 0 slot d2 d3: the registered table's two numbers.
  std::uint8_t escpTable;
  std::uint8_t escpVariant;
};

// Every table, in the order of CodePage.
std::span<const CodePageInfo> all();
const CodePageInfo& info(CodePage page);
std::optional<CodePage> fromNumber(int number);
std::optional<CodePage> fromKeyword(std::string_view keyword);
// The table ESC ( t names with d2 d3, if it is one of these.
std::optional<CodePage> fromEscpTable(std::uint8_t table, std::uint8_t variant);

// What code 128-255 prints in the table, as Unicode (255 is the no-break space in each).
char32_t upperHalf(CodePage page, std::uint8_t code);
// The code (32-126 or 128-255) that prints the character in the table; none where the table
// lacks it. A control code's value is no character: it gives none.
std::optional<std::uint8_t> fromUnicode(CodePage page, char32_t character);

}  // namespace quill::code_pages
