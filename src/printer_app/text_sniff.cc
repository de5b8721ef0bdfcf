/*
 * Checks bytes one by one, carrying the number of continuation bytes still owed from block to
 * block; the first byte that cannot be text settles the answer.
 */
#include "printer_app/text_sniff.h"

namespace quill::printer_app {

void TextSniffer::feed(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    if (!text_) return;
    seen_ = true;
    if (continuations_ > 0) {
      text_ = (b & 0xC0) == 0x80;
      --continuations_;
    } else if (b < 0x80) {
      text_ = (b >= 0x20 || b == '\t' || b == '\n' || b == '\f' || b == '\r') && b != 0x7F;
    } else if (b >= 0xC2 && b <= 0xF4) {
      // Lead 0xE2 owes 2, so E2 94 80 returns to 0.
      continuations_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    } else {
      text_ = false;  // a continuation byte with no lead, an overlong lead, or past U+10FFFF
    }
  }
}

bool looksLikeText(std::span<const std::uint8_t> document) {
  TextSniffer sniffer;
  sniffer.feed(document);
  return sniffer.wholeText();
}

}  // namespace quill::printer_app
