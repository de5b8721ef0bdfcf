// Feeds the printer text converter arbitrary bytes cut into arbitrary blocks, and checks what the
// printer would get: the same bytes however the text is cut, never more than the room promised,
// no control code but TAB, LF, FF and CR, every LF after a CR, and one '?' at least for each
// replacement counted.
//
// Input: a byte n, then the text; the text is cut after every n-th byte (n = 0: not at all).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "printer/printer_text.h"

namespace {

using quill::PrinterText;

void require(bool condition) {
  if (!condition) std::abort();
}

struct Printed {
  std::vector<std::uint8_t> bytes;
  std::uint64_t replaced = 0;
  std::uint64_t firstLine = 0;
};

Printed convert(const std::uint8_t* data, std::size_t size, std::size_t cut) {
  PrinterText converter;
  Printed printed;
  for (std::size_t from = 0; from < size;) {
    const std::size_t n = cut == 0 ? size - from : std::min(cut, size - from);
    const std::size_t room = PrinterText::maxOutput(n);
    const std::size_t at = printed.bytes.size();
    printed.bytes.resize(at + room);
    const std::size_t written = converter.convert({data + from, n}, printed.bytes.data() + at);
    require(written <= room);
    printed.bytes.resize(at + written);
    from += n;
  }
  std::uint8_t last[1];
  if (converter.finish(last) == 1) printed.bytes.push_back(last[0]);
  printed.replaced = converter.replaced();
  printed.firstLine = converter.firstReplacedLine();
  return printed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = data[0];
  const Printed whole = convert(data + 1, size - 1, 0);
  const Printed pieces = convert(data + 1, size - 1, cut);
  require(pieces.bytes == whole.bytes);
  require(pieces.replaced == whole.replaced);
  require(pieces.firstLine == whole.firstLine);

  std::uint64_t marks = 0;
  for (std::size_t i = 0; i < whole.bytes.size(); ++i) {
    const std::uint8_t b = whole.bytes[i];
    require(b >= 32 || b == 9 || b == 10 || b == 12 || b == 13);
    require(b != 127);
    if (b == 10) require(i > 0 && whole.bytes[i - 1] == 13);
    marks += b == '?';
  }
  require(marks >= whole.replaced);
  require((whole.replaced == 0) == (whole.firstLine == 0));
  return 0;
}
