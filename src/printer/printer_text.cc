#include "printer/printer_text.h"

#include <optional>

namespace quill {
namespace {

constexpr std::uint8_t kTab = 9, kLf = 10, kFf = 12, kCr = 13;
constexpr char32_t kByteOrderMark = 0xFEFF;

constexpr bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::vector<std::uint8_t> selectCodePage(code_pages::CodePage page) {
  const code_pages::CodePageInfo& table = code_pages::info(page);
  return {0x1B, '(', 't', 3, 0, 1, table.escpTable, table.escpVariant, 0x1B, 't', 1};
}

std::string lackingWarning(std::uint64_t count, code_pages::CodePage page) {
  return std::to_string(count) + (count == 1 ? " character" : " characters") +
         " not in the printer's PC" + std::to_string(code_pages::info(page).number) +
         " table printed as '?'";
}

std::uint8_t* PrinterText::lack(std::uint8_t* out) {
  if (lacking_++ == 0) firstLackingLine_ = line_;
  return replace(out);
}

std::uint8_t* PrinterText::notUtf8(std::uint8_t* out, std::uint64_t bytes) {
  if (notUtf8_ == 0) firstNotUtf8Line_ = line_;
  notUtf8_ += bytes;
  return replace(out);
}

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
  // The tables give no character at the codes below 32 and 127: a printer takes those as
  // controls (12 feeds a page), where the screen shows PC437's glyphs.
  const std::optional<std::uint8_t> code = code_pages::fromUnicode(page_, c);
  if (!code) return lack(out);
  afterCr_ = false;
  atStart_ = false;
  *out++ = *code;
  return out;
}

std::size_t PrinterText::convert(std::span<const std::uint8_t> in, std::uint8_t* out) {
  std::uint8_t* at = out;
  const std::uint8_t* p = in.data();
  const std::uint8_t* const end = p + in.size();
  while (p < end) {
    if (needed_ == 0) {
      // Most of a report is printable ASCII, which passes as it is: copied a run at a time.
      const std::uint8_t* run = p;
      while (p < end && static_cast<std::uint8_t>(*p - 0x20) < 0x5F) *at++ = *p++;
      if (p != run) {
        afterCr_ = false;
        atStart_ = false;
        if (p == end) break;
      }
      // A two- or three-byte character wholly in the block, as the letters and lines of a report
      // are, is read in one step; anything else goes through the byte-at-a-time path below.
      if (end - p >= 3 && isContinuation(p[1])) {
        if (p[0] >= 0xC2 && p[0] <= 0xDF) {
          at = character(static_cast<char32_t>(p[0] & 0x1F) << 6 | (p[1] & 0x3F), at);
          p += 2;
          continue;
        }
        if (p[0] >= 0xE1 && p[0] <= 0xEC && isContinuation(p[2])) {
          at = character(static_cast<char32_t>(p[0] & 0x0F) << 12 |
                             static_cast<char32_t>(p[1] & 0x3F) << 6 | (p[2] & 0x3F),
                         at);
          p += 3;
          continue;
        }
      }
    }
    const std::uint8_t b = *p++;
    if (needed_ > 0) {
      const std::uint8_t low = seenSecond_ ? 0x80 : secondLow_;
      const std::uint8_t high = seenSecond_ ? 0xBF : secondHigh_;
      if (b >= low && b <= high) {
        pending_ = (pending_ << 6) | (b & 0x3F);
        seenSecond_ = true;
        ++sequenceBytes_;
        if (--needed_ == 0) at = character(pending_, at);
        continue;
      }
      // The sequence so far counts as one '?'; the byte that broke it starts afresh.
      needed_ = 0;
      at = notUtf8(at, static_cast<std::uint64_t>(sequenceBytes_));
    }
    if (b >= 0x20 && b < 0x7F) {  // after a broken sequence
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
          at = lack(at);
          break;
      }
      continue;
    }
    seenSecond_ = false;
    secondLow_ = 0x80;
    secondHigh_ = 0xBF;
    sequenceBytes_ = 1;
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
      at = notUtf8(at, 1);  // a continuation byte on its own, or a byte UTF-8 never uses
    }
  }
  return static_cast<std::size_t>(at - out);
}

std::size_t PrinterText::finish(std::uint8_t* out) {
  if (needed_ == 0) return 0;
  needed_ = 0;
  return static_cast<std::size_t>(notUtf8(out, static_cast<std::uint64_t>(sequenceBytes_)) - out);
}

}  // namespace quill
