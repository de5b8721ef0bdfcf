// Feeds arbitrary bytes to the number reader and checks what must hold for every text: only the
// two number failures, never an infinity or NaN, no digit means +0, and nothing past the examined
// characters matters.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "failure.h"
#include "menu/number_reading.h"

namespace {

using quill::Failure;

struct Reading {
  std::optional<Failure> failure;
  std::uint64_t bits = 0;
  friend bool operator==(const Reading&, const Reading&) = default;
};

void require(bool holds) {
  if (!holds) std::abort();
}

Reading read(std::string_view text) {
  try {
    return {std::nullopt, std::bit_cast<std::uint64_t>(quill::parseNumber(text))};
  } catch (const Failure& f) {
    return {f, 0};
  }
}

bool isHexDigit(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Reading reading = read(text);

  // How much of the text the reader may look at: the leading blanks, for the & form "&" and its
  // base letter, then 255 characters.
  std::size_t lead = text.find_first_not_of(" \t\n");
  if (lead == std::string_view::npos) lead = text.size();
  const std::string_view body = text.substr(lead);
  const bool radix = body.starts_with('&');
  const bool hex = radix && body.size() > 1 && (body[1] == 'H' || body[1] == 'h');
  const bool baseLetter = hex || (radix && body.size() > 1 && (body[1] == 'O' || body[1] == 'o'));
  const std::size_t examined = lead + (radix ? 1 : 0) + (baseLetter ? 1 : 0) + 255;
  require(read(text.substr(0, examined)) == reading);

  // A digit here is 0-9, or A-F after &H; E and D in a decimal text are exponent letters.
  bool anyDigit = false;
  for (char c : text) anyDigit = anyDigit || (c >= '0' && c <= '9') || (hex && isHexDigit(c));

  if (reading.failure) {
    require(*reading.failure == quill::kOverflow || *reading.failure == quill::kTypeMismatch);
    require(anyDigit || *reading.failure == quill::kTypeMismatch);
    require(!radix || *reading.failure == quill::kTypeMismatch);
    return 0;
  }
  const double value = std::bit_cast<double>(reading.bits);
  require(std::isfinite(value));
  if (!anyDigit) require(reading.bits == 0);
  if (radix) require(value == std::trunc(value) && value >= -2147483648.0 && value < 2147483648.0);

  try {
    const float single = quill::toSingle(value);
    require(std::isfinite(single));
    require(std::fabs(static_cast<double>(single) - value) <=
            std::fabs(value) * 0x1p-24 + 0x1p-150);
  } catch (const Failure& f) {
    require(f == quill::kOverflow && std::fabs(value) > 3.4e38);
  }
  return 0;
}
