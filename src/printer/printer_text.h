// UTF-8 text made into the bytes a printer set to its PC437 character table prints as that text:
// line ends as the print head needs them, every character as its code in the table. Streaming:
// a character or a CR LF split between two blocks comes out as if it had come in one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quill {

// ESC t 1: the printer's character table becomes PC437 (graphics), which has the letters and the
// box drawing of the screen's glyphs; sent ahead of the text.
inline constexpr std::uint8_t kSelectPc437[] = {0x1B, 0x74, 0x01};

class PrinterText {
 public:
  // The most bytes convert() writes for `size` bytes in: a bare LF becomes two, and a sequence
  // left open by the block before may come out as one more.
  static constexpr std::size_t maxOutput(std::size_t size) { return 2 * size + 1; }

  // Writes the printer's bytes for the next `in` bytes of the text to `out`, which has room for
  // maxOutput(in.size()); gives how many it wrote. A bare LF becomes CR LF; TAB, LF, CR and FF
  // pass; a character PC437 lacks, one it shows only as a control code's glyph (below 32, 127),
  // any other control, and each byte that is not UTF-8 become '?' and are counted.
  std::size_t convert(std::span<const std::uint8_t> in, std::uint8_t* out);
  // The end of the text: a character left unfinished becomes '?'. Room for one byte.
  std::size_t finish(std::uint8_t* out);

  // How many characters or bytes became '?' so far, and the line (from 1) of the first.
  std::uint64_t replaced() const { return replaced_; }
  std::uint64_t firstReplacedLine() const { return firstReplacedLine_; }

 private:
  std::uint8_t* replace(std::uint8_t* out);
  std::uint8_t* character(char32_t c, std::uint8_t* out);

  char32_t pending_ = 0;  // the bits of a multi-byte character so far
  int needed_ = 0;        // continuation bytes still to come
  // The range the first continuation byte must fall in: narrower after some lead bytes, so that
  // overlong forms, surrogates and values past U+10FFFF are never taken for characters.
  std::uint8_t secondLow_ = 0x80;
  std::uint8_t secondHigh_ = 0xBF;
  bool seenSecond_ = false;
  bool afterCr_ = false;
  bool atStart_ = true;
  std::uint64_t line_ = 1;
  std::uint64_t replaced_ = 0;
  std::uint64_t firstReplacedLine_ = 0;
};

}  // namespace quill
