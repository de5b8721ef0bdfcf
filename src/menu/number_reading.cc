#include "menu/number_reading.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "failure.h"

namespace quill {
namespace {

// The reader looks at no more than this many characters of a number, however long the text.
constexpr std::size_t kExaminedChars = 255;
constexpr int kMaxExponent = 32767;
constexpr std::size_t kKeptDigits = 18;
constexpr int kEnd = -1;

bool isLeadingBlank(int c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isBlank(int c) { return isLeadingBlank(c) || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
int upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// A decimal number as written, reduced to what its value depends on: digits x 10^scale, where
// digits holds at most the first 18 significant digits.
struct Decimal {
  bool negative = false;
  bool anyDigit = false;
  bool point = false;
  bool exponentLetter = false;
  char digits[kKeptDigits] = {};
  std::size_t kept = 0;
  int scale = 0;
  int suffix = kEnd;
};

Decimal readDecimal(std::string_view window) {
  Decimal d;
  std::size_t i = 0;
  auto next = [&] {
    while (i < window.size() && isBlank(static_cast<unsigned char>(window[i]))) ++i;
    return i < window.size() ? upper(static_cast<unsigned char>(window[i])) : kEnd;
  };
  int c = next();
  if (c == '+' || c == '-') {
    d.negative = c == '-';
    ++i;
    c = next();
  }
  for (;; ++i, c = next()) {
    if (isDigit(c)) {
      d.anyDigit = true;
      if (d.kept == 0 && c == '0') {
        if (d.point) --d.scale;
      } else if (d.kept < kKeptDigits) {
        d.digits[d.kept++] = static_cast<char>(c);
        if (d.point) --d.scale;
      } else if (!d.point) {
        // Dropped without rounding, yet still a place of the magnitude.
        ++d.scale;
      }
    } else if (c == '.' && !d.point) {
      d.point = true;
    } else {
      break;
    }
  }
  if (c == 'E' || c == 'D') {
    d.exponentLetter = true;
    ++i;
    c = next();
    bool negativeExponent = false;
    if (c == '+' || c == '-') {
      negativeExponent = c == '-';
      ++i;
      c = next();
    }
    int exponent = 0;
    for (; isDigit(c); ++i, c = next())
      exponent = std::min(exponent * 10 + (c - '0'), kMaxExponent);
    d.scale += negativeExponent ? -exponent : exponent;
  }
  d.suffix = c;
  return d;
}

// The correctly rounded double of the reduced decimal; sets `overflow` instead of giving infinity.
double toDouble(const Decimal& d, bool& overflow) {
  overflow = false;
  if (d.kept == 0) return d.negative ? -0.0 : 0.0;
  char text[kKeptDigits + 12];  // digits, "e", a signed scale and the terminating NUL
  std::memcpy(text, d.digits, d.kept);
  char* end = text + d.kept;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, d.scale).ptr;
  *end = '\0';
  // strtod rounds correctly, as from_chars would, but needs no maths library (libstdc++'s
  // from_chars saves and sets the rounding mode through libm). The program keeps the "C" locale,
  // and the text has no decimal point anyway.
  errno = 0;
  double value = std::strtod(text, nullptr);
  if (errno == ERANGE) {
    // Reported both for results past the largest double and for those that underflow, which come
    // back as the correctly rounded subnormal or zero. With at most 18 digits the former needs a
    // scale near +290, the latter one near -308.
    overflow = d.scale > 0;
    if (overflow) value = 0;
  }
  return d.negative ? -value : value;
}

void requireWhole(const Decimal& d, double value, double low, double high) {
  if (!d.anyDigit || d.point || d.exponentLetter || value < low || value > high) {
    throw kTypeMismatch;
  }
}

double parseDecimal(std::string_view window) {
  const Decimal d = readDecimal(window);
  bool overflow = false;
  const double value = d.anyDigit ? toDouble(d, overflow) : 0.0;
  if (d.suffix == '%') requireWhole(d, value, -32768.0, 32767.0);
  if (d.suffix == '&') requireWhole(d, value, -2147483648.0, 2147483647.0);
  if (overflow) throw kOverflow;
  return value;
}

int digitValue(int c, int base) {
  int v = isDigit(c) ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : base;
  return v < base ? v : -1;
}

// `text` starts just after the "&".
double parseRadix(std::string_view text) {
  int base = 8;
  if (!text.empty()) {
    const int letter = upper(static_cast<unsigned char>(text[0]));
    if (letter == 'H') base = 16;
    if (letter == 'H' || letter == 'O') text.remove_prefix(1);
  }
  const std::string_view window = text.substr(0, kExaminedChars);
  std::size_t i = 0;
  bool negative = false;
  if (i < window.size() && (window[i] == '+' || window[i] == '-')) negative = window[i++] == '-';
  // The value lives in 32 bits; the magnitude written is tracked apart from it, saturating just
  // past 2^32, because the "&" suffix tests the number as written, not its 32-bit remainder.
  constexpr std::uint64_t kMagnitudeCap = std::uint64_t{1} << 33;
  std::uint32_t low = 0;
  std::uint64_t magnitude = 0;
  for (; i < window.size(); ++i) {
    const int digit = digitValue(upper(static_cast<unsigned char>(window[i])), base);
    if (digit < 0) break;
    low = low * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    magnitude = std::min(magnitude * base + digit, kMagnitudeCap);
  }
  auto value = static_cast<std::int32_t>(negative ? 0u - low : low);
  const int suffix = i < window.size() ? static_cast<unsigned char>(window[i]) : kEnd;
  if (suffix == '&') {
    if (magnitude > (negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1)) {
      throw kTypeMismatch;
    }
    return value;
  }
  if (value >= 0 && value <= 0xFFFF) value = static_cast<std::int16_t>(value);
  if (suffix == '%' && (value < -32768 || value > 32767)) throw kTypeMismatch;
  return value;
}

}  // namespace

double parseNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isLeadingBlank(static_cast<unsigned char>(text[start]))) ++start;
  text.remove_prefix(start);
  if (!text.empty() && text[0] == '&') return parseRadix(text.substr(1));
  return parseDecimal(text.substr(0, kExaminedChars));
}

float toSingle(double value) {
  // Halfway between the largest float and 2^128: from here on, rounding would give infinity.
  constexpr double kSingleLimit = 0x1.ffffffp+127;
  if (std::fabs(value) >= kSingleLimit) throw kOverflow;
  return static_cast<float>(value);
}

}  // namespace quill
