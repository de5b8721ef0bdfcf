// Whether a document sent without a format of its own is text: what a printer language never
// is. Pure.
#pragma once

#include <cstdint>
#include <span>

namespace quill::printer_app {

// True when the bytes (a document's first block) hold at least one character, are UTF-8 (a
// character cut at the block's end aside), and have no control code but tab, line feed, form
// feed and carriage return: ESC/P, PCL and PJL all begin with ESC or another control code.
bool looksLikeText(std::span<const std::uint8_t> header);

}  // namespace quill::printer_app
