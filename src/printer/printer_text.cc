#include "printer/printer_text.h"

#include <optional>

#include "platform/cp437.h"

namespace quill {
namespace {

constexpr std::uint8_t kTab = 9, kLf = 10, kFf = 12, kCr = 13;
constexpr char32_t kByteOrderMark = 0xFEFF;

}  // namespace

std::uint8_t* PrinterText::replace(std::uint8_t* out) {
  if (replaced_++ == 0) firstReplacedLine_ = line_;
  afterCr_ = false;
  atStart_ = false;
  *out++ = '?';
  return out;
}

std::uint8_t* PrinterText::character(char32_t c, std::uint8_t* out) {
  // An editor's mark of UTF-8 at the very start is not part of the text.
  if (atStart_ && c == kByteOrderMark) {
    atStart_ = false;
    return out;
  }
  const std::optional<std::uint8_t> code = cp437::fromUnicode(c);
  // The glyphs at codes below 32 and at 127 are the screen's; a printer takes those codes as
  // controls (12 feeds a page).
  if (!code || *code < 32 || *code == 127) return replace(out);
  afterCr_ = false;
  atStart_ = false;
  *out++ = *code;
  return out;
}

std::size_t PrinterText::convert(std::span<const std::uint8_t> in, std::uint8_t* out) {
  std::uint8_t* at = out;
  for (const std::uint8_t b : in) {
    if (needed_ > 0) {
      const std::uint8_t low = seenSecond_ ? 0x80 : secondLow_;
      const std::uint8_t high = seenSecond_ ? 0xBF : secondHigh_;
      if (b >= low && b <= high) {
        pending_ = (pending_ << 6) | (b & 0x3F);
        seenSecond_ = true;
        if (--needed_ == 0) at = character(pending_, at);
        continue;
      }
      // The sequence so far counts as one '?'; the byte that broke it starts afresh.
      needed_ = 0;
      at = replace(at);
    }
    if (b >= 0x20 && b < 0x7F) {
      afterCr_ = false;
      atStart_ = false;
      *at++ = b;
      continue;
    }
    if (b < 0x80) {
      switch (b) {
        case kLf:
          // A printer set for CR LF line ends only feeds the paper on LF: without the CR the
          // next line starts where this one ended.
          if (!afterCr_) *at++ = kCr;
          *at++ = kLf;
          ++line_;
          afterCr_ = false;
          atStart_ = false;
          break;
        case kCr:
          *at++ = kCr;
          afterCr_ = true;
          atStart_ = false;
          break;
        case kTab:
        case kFf:
          *at++ = b;
          afterCr_ = false;
          atStart_ = false;
          break;
        default:
          at = replace(at);
          break;
      }
      continue;
    }
    seenSecond_ = false;
    secondLow_ = 0x80;
    secondHigh_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed_ = 1;
      pending_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed_ = 2;
      pending_ = b & 0x0F;
      if (b == 0xE0) secondLow_ = 0xA0;
      if (b == 0xED) secondHigh_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed_ = 3;
      pending_ = b & 0x07;
      if (b == 0xF0) secondLow_ = 0x90;
      if (b == 0xF4) secondHigh_ = 0x8F;
    } else {
      at = replace(at);  // a continuation byte on its own, or a byte UTF-8 never uses
    }
  }
  return static_cast<std::size_t>(at - out);
}

std::size_t PrinterText::finish(std::uint8_t* out) {
  if (needed_ == 0) return 0;
  needed_ = 0;
  return static_cast<std::size_t>(replace(out) - out);
}

}  // namespace quill
