// Code page 437: the glyph of every one of the 256 character codes, as Unicode. The one place
// that knows the table; texts stay byte strings everywhere else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quill::cp437 {

// The glyph shown for the code (0, 32 and 255 show as a blank).
char32_t toUnicode(std::uint8_t code);
// The code whose glyph is the character, if any (a blank gives 32).
std::optional<std::uint8_t> fromUnicode(char32_t character);
// Appends the code's glyph as UTF-8.
void appendUtf8(std::string& out, std::uint8_t code);
// Appends any Unicode scalar value as UTF-8.
void appendUtf8(std::string& out, char32_t character);

}  // namespace quill::cp437
