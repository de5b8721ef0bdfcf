// UTF-8 text made into the bytes a printer set to one of its character tables (PC437 unless
// told) prints as that text: line ends as the print head needs them, every character as its
// code in the table. Streaming: a character or a CR LF split between two blocks comes out as if
// it had come in one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/code_pages.h"

namespace quill {

// ESC t 1: the printer's character table becomes PC437 (graphics), which has the letters and the
// box drawing of the screen's glyphs; sent ahead of the text.
inline constexpr std::uint8_t kSelectPc437[] = {0x1B, 0x74, 0x01};

// ESC ( t puts the code page into table 1 and ESC t 1 selects it: sent ahead of the text, these
// make sure of the table whatever a job before left there.
std::vector<std::uint8_t> selectCodePage(code_pages::CodePage page);

// "3 characters not in the printer's PC850 table printed as '?'": the start of the warning
// about what the table lacked, to which the caller adds where the first was.
std::string lackingWarning(std::uint64_t count, code_pages::CodePage page);

class PrinterText {
 public:
  explicit PrinterText(code_pages::CodePage page = code_pages::CodePage::Pc437) : page_(page) {}
  code_pages::CodePage codePage() const { return page_; }

  // The most bytes convert() writes for `size` bytes in: a bare LF becomes two, and a sequence
  // left open by the block before may come out as one more.
  static constexpr std::size_t maxOutput(std::size_t size) { return 2 * size + 1; }

  // Writes the printer's bytes for the next `in` bytes of the text to `out`, which has room for
  // maxOutput(in.size()); gives how many it wrote. A bare LF becomes CR LF; TAB, LF, CR and FF
  // pass; a character the table lacks, one PC437 shows only as a control code's glyph (below 32,
  // 127) and any other control become '?', counted as lacking; bytes that are not UTF-8 become '?',
  // one for each broken sequence, counted as such.
  std::size_t convert(std::span<const std::uint8_t> in, std::uint8_t* out);
  // The end of the text: a character left unfinished becomes '?'. Room for one byte.
  std::size_t finish(std::uint8_t* out);

  // How many '?' stood in for something so far, and the line (from 1) of the first.
  std::uint64_t replaced() const { return replaced_; }
  std::uint64_t firstReplacedLine() const { return firstReplacedLine_; }
  // Of those, the characters the table lacks (or has only at a control code's place) and the
  // controls, and the line of the first.
  std::uint64_t lacking() const { return lacking_; }
  std::uint64_t firstLackingLine() const { return firstLackingLine_; }
  // The bytes that are not UTF-8 at all (a file in another encoding, Latin-1, say), however
  // many of them one '?' stood for, and the line of the first.
  std::uint64_t notUtf8() const { return notUtf8_; }
  std::uint64_t firstNotUtf8Line() const { return firstNotUtf8Line_; }

 private:
  // A '?' for a character the table lacks, and one for `bytes` bytes that are not UTF-8.
  std::uint8_t* lack(std::uint8_t* out);
  std::uint8_t* notUtf8(std::uint8_t* out, std::uint64_t bytes);
  std::uint8_t* replace(std::uint8_t* out);
  std::uint8_t* character(char32_t c, std::uint8_t* out);

  code_pages::CodePage page_;
  char32_t pending_ = 0;   // the bits of a multi-byte character so far
  int needed_ = 0;         // continuation bytes still to come
  int sequenceBytes_ = 0;  // the bytes of that character so far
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
  std::uint64_t lacking_ = 0;
  std::uint64_t firstLackingLine_ = 0;
  std::uint64_t notUtf8_ = 0;
  std::uint64_t firstNotUtf8Line_ = 0;
};

}  // namespace quill
