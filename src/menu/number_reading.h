// Turns the typed choice into a number: a lenient reading of decimal, hexadecimal and octal text
// into a double, and the step down to the single precision in which the choice is held.
#pragma once

#include <string_view>

namespace quill {

// Reads the number at the start of `text` (decimal, or whole after &H, &O or &; a type suffix may
// follow); no number gives +0. Throws kOverflow, or kTypeMismatch for a suffix that does not fit.
double parseNumber(std::string_view text);

// Rounds `value` to the nearest single-precision number, ties to even; throws kOverflow when the
// result would not be finite.
float toSingle(double value);

}  // namespace quill
