/*
 * Exercises the path from text to number at three depths: readSingle goes through parseNumber and
 * toSingle, readDouble stops at the double, and the last test calls toSingle directly. Results are
 * compared by bit pattern or by the failure thrown, so a wrong sign on zero or a slip in the last
 * place shows. Tables pin the edge cases. SampleMaker builds random texts from known parts and
 * works out the expected Outcome from those parts, so the reader is checked against separate
 * arithmetic. The seeds are fixed, so a failing run can be repeated.
 */
#include "menu/number_reading.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>

#include "failure.h"

namespace quill {
namespace {

std::ostream& operator<<(std::ostream& out, const Failure& f) {
  return out << f.code << ' ' << f.message;
}

// What one call came to: a value's bits, or the failure it threw.
struct Outcome {
  // Kept as bits because == on doubles holds -0.0 equal to +0.0, and the reader has to tell them
  // apart.
  std::uint64_t bits = 0;
  std::optional<Failure> failure;
  // Compares both members, which works for failures because ofFailure leaves bits at 0.
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  if (o.failure) return out << "failure " << *o.failure;
  char text[64];
  // The hexadecimal form is exact, so two neighbouring doubles never print alike.
  std::snprintf(text, sizeof text, "%a (bits %llx)", std::bit_cast<double>(o.bits),
                static_cast<unsigned long long>(o.bits));
  return out << text;
}

Outcome ofDouble(double v) { return {std::bit_cast<std::uint64_t>(v), {}}; }
Outcome ofFailure(Failure f) { return {0, f}; }

// Catches only Failure; an exception of another type escapes and fails the calling test.
Outcome readDouble(std::string_view text) {
  try {
    return ofDouble(parseNumber(text));
  } catch (const Failure& f) {
    return ofFailure(f);
  }
}

// Gives a string, so that a float and a failure message can share one expected column. The bits
// keep it exact: 5 has bits 40a00000, and -0 differs from 0.
std::string single(float f) {
  char out[64];
  std::snprintf(out, sizeof out, "%a (bits %08x)", static_cast<double>(f),
                static_cast<unsigned>(std::bit_cast<std::uint32_t>(f)));
  return out;
}

// The whole road from text to choice value. The stage of a failure is part of the answer.
std::string readSingle(std::string_view text) {
  // Declared outside the try so that each stage has its own handler and label: 1E39 fits a double
  // and fails in toSingle, while 1E400 already fails in parseNumber.
  double d;
  try {
    d = parseNumber(text);
  } catch (const Failure& f) {
    return "parseNumber: " + std::to_string(f.code) + " " + std::string(f.message);
  }
  try {
    return single(toSingle(d));
  } catch (const Failure& f) {
    return "toSingle: " + std::to_string(f.code) + " " + std::string(f.message);
  }
}

// These must match readSingle's output letter for letter: stage, code, message.
const std::string kParseOverflow = "parseNumber: 6 Overflow";
const std::string kSingleOverflow = "toSingle: 6 Overflow";
const std::string kMismatch = "parseNumber: 13 Type mismatch";

// Fills up the 255 characters that are examined: after 254 zeros, the 1 of "12" is the last one
// read and the 2 is lost.
std::string zeros(std::size_t n) { return std::string(n, '0'); }

TEST(NumberReading, TextToChoiceValue) {
  // Floats near 38 lie about 0.0000038 apart, so 38.000001 rounds back to 38 and 38.000002 reaches
  // this neighbour. Below 1 the step is about 0.00000006, which splits 0.99999998 from 0.99999997
  // in the same way.
  const float justAbove38 = std::nextafter(38.0f, 39.0f);
  const float justBelow1 = std::nextafter(1.0f, 0.0f);
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      // No number at all.
      {"", single(0)},
      {"   ", single(0)},
      {"\t\n\r ", single(0)},
      {"abc", single(0)},
      {"-", single(0)},
      {".", single(0)},
      {"E5", single(0)},
      {"-.E-5", single(0)},
      {"--5", single(0)},
      // The number ends where the form ends; blanks anywhere inside are ignored.
      {"12abc", single(12)},
      {"1 2", single(12)},
      {"1 2 3", single(123)},
      {"1\r2\n3\t4", single(1234)},
      {"  - 5", single(-5)},
      {"+5", single(5)},
      {"5-3", single(5)},
      {"1.2.3", single(1.2f)},
      {"1 . 5", single(1.5f)},
      {".5", single(0.5f)},
      {"5.", single(5)},
      // Exponents: the letter belongs to the number even when nothing follows it.
      {"1E1", single(10)},
      {"1e1", single(10)},
      {"1D1", single(10)},
      {"1 E 1", single(10)},
      {"1d - 1", single(0.1f)},
      {"1E", single(1)},
      {"1E+", single(1)},
      {"5E+-1", single(5)},
      {"1E1E1", single(10)},
      {".5E2", single(50)},
      {"3.8E1", single(38)},
      {"1E5.5", single(100000)},
      // Single precision at the bounds of the menu.
      {"38.000001", single(38)},
      {"38.000002", single(justAbove38)},
      {"0.99999998", single(1)},
      {"0.99999997", single(justBelow1)},
      // Signed zero comes only from a sign on a written number.
      {"-0", single(-0.0f)},
      {"-1E-50", single(-0.0f)},
      {"1E-50", single(0)},
      {"1E-999999", single(0)},
      // Type suffixes on decimal numbers.
      {"5%", single(5)},
      {"5&", single(5)},
      {"5!", single(5)},
      {"5#", single(5)},
      {"5 %", single(5)},
      {"5x%", single(5)},
      {"-32768%", single(-32768)},
      {"00032767%", single(32767)},
      {"2147483647&", single(2147483648.0f)},
      {"-2147483648&", single(-2147483648.0f)},
      {"5.0%", kMismatch},
      {"5.5%", kMismatch},
      {"5.%", kMismatch},
      {"5E0%", kMismatch},
      {"5E%", kMismatch},
      {"32768%", kMismatch},
      {"-32769%", kMismatch},
      {"40000%", kMismatch},
      {"%", kMismatch},
      {"-&", kMismatch},
      {"1.5&", kMismatch},
      {"2147483648&", kMismatch},
      {"12345678901234567890%", kMismatch},
      // Too large: for a double, or only for a single. The suffix is tested first.
      {"1E39", kSingleOverflow},
      {"-1E39", kSingleOverflow},
      {"3.5E38", kSingleOverflow},
      {"1E400", kParseOverflow},
      {"-1E400", kParseOverflow},
      {"1E999999", kParseOverflow},
      {"1E9999999999", kParseOverflow},
      {"1E400!", kParseOverflow},
      {"1E400%", kMismatch},
      // Hexadecimal and octal.
      {"&H1A", single(26)},
      {"&h1a", single(26)},
      {"&h+1f", single(31)},
      {"&O17", single(15)},
      {"&o17", single(15)},
      {"&17", single(15)},
      {"&-17", single(-15)},
      {"&H-1A", single(-26)},
      {"&H", single(0)},
      {"&", single(0)},
      {"&9", single(0)},
      {"&HG", single(0)},
      {"&H 5", single(0)},
      {"& 5", single(0)},
      {"&HFFFF", single(-1)},
      {"&H8000", single(-32768)},
      {"&O177777", single(-1)},
      {"&HFFFF&", single(65535)},
      {"&HFFFF &", single(-1)},
      {"&HFFFF!", single(-1)},
      {"&HFFFF#", single(-1)},
      {"&H10000", single(65536)},
      {"&H-FFFF", single(-65535)},
      {"&HFFFFFFFF", single(-1)},
      {"&H80000000", single(-2147483648.0f)},
      {"&H7FFFFFFF&", single(2147483648.0f)},
      {"&H-80000000&", single(-2147483648.0f)},
      {"&H8000%", single(-32768)},
      {"&HFFFFFFFF%", single(-1)},
      {"&H%", single(0)},
      {"&HFFFFFFFF&", kMismatch},
      {"&H80000000&", kMismatch},
      {"&H-80000001&", kMismatch},
      {"&H10000%", kMismatch},
      {"&H-FFFF%", kMismatch},
      {"&HFFFF7FFF%", kMismatch},
      // Only leading spaces, tabs and line feeds come before "&"; a carriage return starts a
      // decimal number, which then has a lone "&" suffix.
      {" \t\n&H10", single(16)},
      {"\r&H10", kMismatch},
      // At most 255 characters are examined, counted after the leading blanks (and after "&" and
      // its base letter); the rest is ignored, a suffix or exponent digit included.
      {zeros(254) + "12", single(1)},
      {" \t\n" + zeros(254) + "12", single(1)},
      {"1" + std::string(253, ' ') + "23", single(12)},
      {zeros(252) + "1E400", single(10000)},
      {zeros(254) + "5.5%", single(5)},
      {"&H" + zeros(254) + "1F", single(1)},
      {"  &O" + zeros(254) + "17", single(1)},
      {"&" + zeros(254) + "17", single(1)},
      {"&H" + zeros(251) + "FFFF&", single(-1)},
      {std::string(300, '1'), kSingleOverflow},
  };
  for (const auto& c : cases) EXPECT_EQ(readSingle(c.text), c.expected) << '"' << c.text << '"';
}

TEST(NumberReading, DoublePrecisionAtItsLimits) {
  const double dblMax = std::numeric_limits<double>::max();
  // The smallest positive double is about 4.94E-324, and half of it about 2.47E-324. Hence
  // 2.5E-324 rounds up to it while 2.4E-324 rounds to zero, keeping its sign.
  const double denormMin = std::numeric_limits<double>::denorm_min();
  const struct {
    std::string text;
    Outcome expected;
  } cases[] = {
      {"1.7976931348623158E308", ofDouble(dblMax)},
      // Just under and at the halfway point between the largest double and 2^1024.
      {"1.797693134862315807E308", ofDouble(dblMax)},
      {"1.79769313486231581E308", ofFailure(kOverflow)},
      {"-1.79769313486231581E308", ofFailure(kOverflow)},
      // Digits past the 18th are dropped, not rounded, but still count as places.
      {"17976931348623158079E289", ofDouble(dblMax)},
      {"1.79769313486231580799999999E308", ofDouble(dblMax)},
      {"2.2250738585072014E-308", ofDouble(std::numeric_limits<double>::min())},
      {"4.9E-324", ofDouble(denormMin)},
      {"2.5E-324", ofDouble(denormMin)},
      {"2.4E-324", ofDouble(0.0)},
      {"-2.4E-324", ofDouble(-0.0)},
      {"0.1", ofDouble(0.1)},
      // 2^53 + 1 and 2^53 + 3: halfway cases, rounded to even.
      {"9007199254740993", ofDouble(9007199254740992.0)},
      {"9007199254740995", ofDouble(9007199254740996.0)},
      // Leading zeros are not significant digits.
      {"0.000000000000000000000000000001234567890123456789012345",
       ofDouble(std::strtod("1.23456789012345678e-30", nullptr))},
      {std::string(300, '1'), ofDouble(std::strtod("1.11111111111111111e254", nullptr))},
  };
  // Stops at the double, since toSingle would reject the largest of these values and flush the
  // smallest to zero.
  for (const auto& c : cases) EXPECT_EQ(readDouble(c.text), c.expected) << c.text;
}

// Texts built from known parts; the value each should have is worked out from the parts, with
// strtod doing the one rounding on the reduced decimal.
class SampleMaker {
 public:
  explicit SampleMaker(std::uint64_t seed) : rng_(seed) {}

  // A decimal number with blanks, sign, point, exponent and suffix; nullopt for a draw that
  // would read as the & form instead.
  std::optional<std::pair<std::string, Outcome>> decimal() {
    std::string text;
    // A carriage return is left out here because it does not count as a leading blank; it can
    // still be strewn in further down.
    for (int n = below(3); n > 0; --n) text += pick(" \t\n");

    const char sign = pick("  +-");
    std::string mantissa;
    long impliedExponent = 0;
    if (chance(20)) {
      // Close to a double: 18 digits of one, the last nudged, and sometimes more digits on.
      const double near = std::bit_cast<double>(rng_() & 0x7FFFFFFFFFFFFFFF);
      if (!std::isfinite(near)) return std::nullopt;
      char printed[40];
      // Gives one digit, a point, 17 digits, then "e" at index 19, so the exponent with its sign
      // starts at index 20. The slices below depend on this layout.
      std::snprintf(printed, sizeof printed, "%.17e", near);
      mantissa = std::string(1, printed[0]) + std::string(printed + 2, 17);
      // Moves the last digit by -1, 0 or +1 modulo 10 without a carry, so 0 can become 9. That
      // does no harm, as the expected value is computed from these digits and not from near.
      mantissa.back() = static_cast<char>('0' + (mantissa.back() - '0' + below(3) + 9) % 10);
      for (int n = below(4); n > 0; --n) mantissa += pick("0123456789");
      // The exponent that fits when the mantissa is read as a whole number. With 18 digits and a
      // printed exponent of 5 it is 5 - 18 + 1 = -12.
      impliedExponent = std::atol(printed + 20) - static_cast<long>(mantissa.size()) + 1;
    } else {
      // Up to 40 digits, well past the 18 that are kept, and sometimes none at all. The leading
      // zeros may take up the whole length, which makes the number zero.
      const int length = chance(5) ? 0 : 1 + below(40);
      const int leadingZeros = chance(20) ? below(length + 1) : 0;
      for (int i = 0; i < length; ++i) mantissa += i < leadingZeros ? '0' : pick("0123456789");
    }
    const bool point = chance(60);
    // The point may stand before the first digit or after the last. Without a point the position
    // is the end of the mantissa, so the place arithmetic needs no special case.
    const std::size_t pointAt =
        point ? below(static_cast<int>(mantissa.size()) + 1) : mantissa.size();

    // The exponent as written: letter, sign (' ' for none) and digits.
    const bool exponentLetter = impliedExponent != 0 || chance(50);
    char exponentSign = pick("  +-");
    std::string exponentDigits;
    // Stores the size of e and brings the drawn sign into line with it: a negative e forces '-',
    // and a drawn '-' on any other e turns into '+'.
    auto writeExponent = [&](long e) {
      exponentDigits = std::to_string(std::labs(e));
      if (e < 0) exponentSign = '-';
      if (e >= 0 && exponentSign == '-') exponentSign = '+';
    };
    if (impliedExponent != 0) {
      // Digits behind the point each lower the value by a power of ten, which the exponent makes
      // up for. With 18 digits, the point after the first and -12 implied, it writes -12 + 17 = 5.
      writeExponent(impliedExponent + static_cast<long>(mantissa.size() - pointAt));
    } else if (exponentLetter) {
      const int kind = below(4);
      if (kind == 2) {
        // Near the edges of the double range for this mantissa.
        const long place = static_cast<long>(pointAt) - firstSignificant(mantissa);
        // Less place, the value is 0.ddd times ten to within 3 of 308 or -323, whatever the
        // leading zeros and the point. For 0012 without a point, place is 2, so a target of 308
        // writes 306.
        writeExponent((chance(50) ? 308 : -323) + below(7) - 3 - place);
      } else {
        // Kind 0 writes up to three digits, possibly none; kinds 1 and 3 write five to seven,
        // which can pass the exponent cap of 32767.
        for (int n = kind == 0 ? below(4) : 5 + below(3); n > 0; --n) {
          exponentDigits += pick("0123456789");
        }
      }
    }

    const char suffix = chance(30) ? pick("!#%&") : 0;

    std::string written;  // the number's characters, before blanks are strewn in
    if (sign != ' ') written += sign;
    // Runs one step past the last digit so that a point at the very end is written too.
    for (std::size_t i = 0; i <= mantissa.size(); ++i) {
      if (point && i == pointAt) written += '.';
      if (i < mantissa.size()) written += mantissa[i];
    }
    if (exponentLetter) {
      written += pick("EeDd");
      if (exponentSign != ' ') written += exponentSign;
      written += exponentDigits;
    }
    if (suffix) written += suffix;
    // With a blank before every character the text still has at most 108 characters, so the limit
    // of 255 never cuts a sample and expectDecimal need not allow for it.
    for (char c : written) {
      if (chance(10)) text += pick(" \t\n\r");
      text += c;
    }
    // Anything after a character that ends the number is ignored, even a suffix.
    if (chance(30)) text += std::string(1, pick("x$,;/=")) + pick("!#%&5.E");
    const auto first = text.find_first_not_of(" \t\n");
    // Happens when the suffix & is all there is of the number. With a carriage return in front,
    // the same text stays decimal and is kept.
    if (first != std::string::npos && text[first] == '&') return std::nullopt;

    return std::pair{text, expectDecimal(sign == '-', mantissa, pointAt, point, exponentLetter,
                                         exponentSign == '-', exponentDigits, suffix)};
  }

  // An &H, &O or & number with sign, digits and suffix.
  std::pair<std::string, Outcome> radix() {
    std::string text;
    for (int n = below(3); n > 0; --n) text += pick(" \t\n");
    text += '&';
    // A space stands for no letter, which leaves the bare & form and so octal.
    const char baseLetter = pick("HhOo ");
    const bool hex = baseLetter == 'H' || baseLetter == 'h';
    if (baseLetter != ' ') text += baseLetter;
    const char sign = pick("  +-");
    if (sign != ' ') text += sign;
    std::string digits;
    // Up to 12 digits: in hexadecimal that is 48 bits, enough to overflow the reader's 32 while
    // expectRadix still holds the number exactly in 64.
    for (int n = below(13); n > 0; --n) digits += pick(hex ? "0123456789abcdefABCDEF" : "01234567");
    // Both spell 65535, the top of the range that is folded to 16 bits, where the result depends
    // on the suffix.
    if (chance(20)) digits = hex ? "ffff" : "177777";
    text += digits;
    char suffix = chance(50) ? pick("!#%&") : 0;
    // A suffix or a character that is no digit of the base ends the number; what follows is
    // ignored.
    const char end = suffix ? suffix : chance(50) ? pick(hex ? " G.x-" : " 89.x-") : 0;
    if (end) text += std::string(1, end) + pick("%&");
    return {text, expectRadix(sign == '-', digits, hex ? 16 : 8, suffix)};
  }

 private:
  // Gives the length when there is no nonzero digit. Callers rely on that to recognise zero, and
  // substr at that position gives an empty string instead of throwing.
  static long firstSignificant(const std::string& digits) {
    const auto at = digits.find_first_not_of('0');
    return at == std::string::npos ? static_cast<long>(digits.size()) : static_cast<long>(at);
  }

  static Outcome expectDecimal(bool negative, const std::string& mantissa, std::size_t pointAt,
                               bool point, bool exponentLetter, bool negativeExponent,
                               const std::string& exponentDigits, char suffix) {
    // Tested before the value, as the reader does, so that 1E400% is a type mismatch and not an
    // overflow.
    if (suffix == '%' || suffix == '&') {
      if (mantissa.empty() || point || exponentLetter) return ofFailure(kTypeMismatch);
      const std::string whole = mantissa.substr(firstSignificant(mantissa));
      // More than 15 digits are replaced by 2^50, which is outside both suffix ranges, so stoll
      // cannot overflow.
      long long value = whole.size() > 15 ? 1LL << 50 : whole.empty() ? 0 : std::stoll(whole);
      if (negative) value = -value;
      const long long low = suffix == '%' ? -32768 : -2147483648LL;
      // The upper bound follows from the lower: for % it is 32768 - 1 = 32767.
      if (value < low || value > -low - 1) return ofFailure(kTypeMismatch);
    }
    // Without a digit the result is +0 even after a minus sign; a written zero keeps its sign.
    if (mantissa.empty()) return ofDouble(0.0);
    const long zeros = firstSignificant(mantissa);
    if (zeros == static_cast<long>(mantissa.size())) return ofDouble(negative ? -0.0 : 0.0);
    const std::string significant = mantissa.substr(zeros);
    // Leading zeros go first, so that 0000012 is not taken for a huge exponent by its length. The
    // min turns "not found" into the length, since substr would throw on npos.
    const std::string exponentValue = exponentDigits.substr(
        std::min(exponentDigits.find_first_not_of('0'), exponentDigits.size()));
    long exponent = exponentValue.size() > 5 ? 32767
                    : exponentValue.empty()  ? 0
                                             : std::stol(exponentValue);
    exponent = std::min(exponent, 32767L);
    if (negativeExponent) exponent = -exponent;
    // The power of ten for the form 0.ddd, counted from the point and not from the digits kept, so
    // digits dropped after the 18th still count. For 001.2 it is 3 - 2 = 1, giving 0.12e1.
    const long place = static_cast<long>(pointAt) - zeros + exponent;
    const std::string reduced = std::string(negative ? "-" : "") + "0." +
                                significant.substr(0, 18) + "e" + std::to_string(place);
    const double value = std::strtod(reduced.c_str(), nullptr);
    // Only overflow is a failure; an underflow comes back from strtod as a subnormal or zero and
    // is an ordinary value.
    if (std::isinf(value)) return ofFailure(kOverflow);
    return ofDouble(value);
  }

  static Outcome expectRadix(bool negative, const std::string& digits, int base, char suffix) {
    const long long magnitude = digits.empty() ? 0 : std::stoll(digits, nullptr, base);
    const long long written = negative ? -magnitude : magnitude;
    // The % operator keeps the sign of its left side, so 2^32 is added before the second one. -26
    // becomes 4294967270 here and -26 again on the next line.
    long long value = ((written % (1LL << 32)) + (1LL << 32)) % (1LL << 32);
    if (value >= 1LL << 31) value -= 1LL << 32;
    if (suffix == '&') {
      // Tests the number as written, because the wrapped value always fits. Returning here also
      // skips the 16-bit fold: &HFFFF& is 65535 while &HFFFF is -1.
      if (written < -(1LL << 31) || written >= 1LL << 31) return ofFailure(kTypeMismatch);
      return ofDouble(static_cast<double>(value));
    }
    // Must come before the % test: &HFFFF% passes as -1, while &H10000% is not folded and fails.
    if (value >= 32768 && value <= 65535) value -= 65536;
    if (suffix == '%' && (value < -32768 || value > 32767)) return ofFailure(kTypeMismatch);
    return ofDouble(static_cast<double>(value));
  }

  // Gives 0 to n - 1; n must be positive.
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  // A character listed twice is twice as likely: "  +-" gives no sign half the time. The list must
  // not be empty.
  char pick(std::string_view from) { return from[below(static_cast<int>(from.size()))]; }

  std::mt19937_64 rng_;
};

TEST(NumberReading, DecimalTextsAgreeWithReducedDecimalRoundedOnce) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SampleMaker maker(seed);
    int failures = 0;
    // Stops at ten failures per seed to keep the output readable. Draws that are given up still
    // count towards the 60000.
    for (int i = 0; i < 60000 && failures < 10; ++i) {
      auto sample = maker.decimal();
      if (!sample) continue;
      const Outcome got = readDouble(sample->first);
      if (got != sample->second) {
        ++failures;
        ADD_FAILURE() << '"' << sample->first << "\" gave " << got << ", expected "
                      << sample->second;
      }
    }
  }
}

TEST(NumberReading, RadixTextsAgreeWithExactArithmetic) {
  SampleMaker maker(7);
  int failures = 0;
  for (int i = 0; i < 100000 && failures < 10; ++i) {
    const auto [text, expected] = maker.radix();
    const Outcome got = readDouble(text);
    if (got != expected) {
      ++failures;
      ADD_FAILURE() << '"' << text << "\" gave " << got << ", expected " << expected;
    }
  }
}

TEST(NumberReading, ToSingleRoundsToNearestEvenAndFailsPastTheLargestFloat) {
  // This is (2 - 2^-24) x 2^127, halfway between the largest float and 2^128. The tie would go to
  // the even side, 2^128, so the limit itself must already overflow.
  const double limit = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  const double inf = std::numeric_limits<double>::infinity();
  const float fltMax = std::numeric_limits<float>::max();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const struct {
    double value;
    std::optional<float> expected;  // nullopt: Overflow
  } cases[] = {
      {static_cast<double>(fltMax), fltMax},
      {std::nextafter(limit, 0.0), fltMax},
      {limit, std::nullopt},
      {-limit, std::nullopt},
      {inf, std::nullopt},
      {-inf, std::nullopt},
      {1.0 + std::ldexp(1.0, -24), 1.0f},
      {1.0 + 3 * std::ldexp(1.0, -24), 1.0f + std::ldexp(1.0f, -22)},
      {std::ldexp(1.0, -149), tiny},
      {std::ldexp(1.0, -150), 0.0f},
      {std::nextafter(std::ldexp(1.0, -150), 1.0), tiny},
      {3 * std::ldexp(1.0, -150), 2 * tiny},
      {-std::ldexp(1.0, -151), -0.0f},
      {1e-300, 0.0f},
  };
  for (const auto& c : cases) {
    if (c.expected) {
      // Compared as bits so that -0.0f and 0.0f count as different results.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(toSingle(c.value)),
                std::bit_cast<std::uint32_t>(*c.expected))
          << c.value;
    } else {
      // EXPECT_THROW checks only the type. The inner handler checks which failure it is and must
      // rethrow, or the macro would see no exception.
      EXPECT_THROW(
          {
            try {
              toSingle(c.value);
            } catch (const Failure& f) {
              EXPECT_EQ(f, kOverflow);
              throw;
            }
          },
          Failure)
          << c.value;
    }
  }

  // Every result is the nearer of the two floats around the value, the even one on a tie.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 100000; ++i) {
    // Exponents run from -152 to 127: from below half the smallest subnormal float, 2^-150, up to
    // the top of the float range.
    const int exponent = static_cast<int>(rng() % 280) - 152;
    const double mantissa = 1.0 + static_cast<double>(rng() >> 12) * 0x1p-52;
    const double value = (rng() & 1 ? -1 : 1) * std::ldexp(mantissa, exponent);
    if (std::fabs(value) >= limit) continue;
    const float f = toSingle(value);
    ASSERT_TRUE(std::isfinite(f)) << value;
    // An exact result has no second candidate to compare with.
    if (static_cast<double>(f) == value) continue;
    // The neighbour on the far side of value, so that the two floats enclose it. Above the largest
    // float it is infinity, whose error is infinite and never the smaller.
    const float other = std::nextafter(f, value > f ? HUGE_VALF : -HUGE_VALF);
    const double error = std::fabs(value - f);
    const double otherError = std::fabs(static_cast<double>(other) - value);
    ASSERT_LE(error, otherError) << value;
    if (error == otherError) {
      // A clear lowest bit marks the even one of two adjacent floats.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(f) & 1, 0u) << value;
    }
  }
}

}  // namespace
}  // namespace quill
