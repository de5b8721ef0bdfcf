// Unicode as the writers of pages spell it: UTF-8 for cairo's text, UTF-16 for a PDF's.
#pragma once

#include <string>

namespace quill::preview {

void appendUtf8(std::string& text, char32_t c);
// Big-endian UTF-16 in hexadecimal digits, as a ToUnicode map writes a character.
void appendUtf16Hex(std::string& text, char32_t c);

}  // namespace quill::preview
