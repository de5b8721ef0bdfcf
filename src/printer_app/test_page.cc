#include "printer_app/test_page.h"

#include <cstdint>

namespace quill::printer_app {
namespace {

constexpr int kResetEntry = 1;
constexpr int kFormFeedEntry = 2;
// The spacing of the page length: the lines per inch in force after a reset.
constexpr int kLinesPerInch = 6;

const std::vector<TestPageLine>& lines() {
  static const std::vector<TestPageLine> kLines = {
      {{{{30, 18}, "quillmnu: what the entries print"}}, 45},
      {{{{19, 7}, " 7  Select 10 CPI        The quick brown fox jumps"}}},
      {{{{8}, " 8  Select 12 CPI        The quick brown fox jumps"}}},
      {{{{9}, " 9  Select 15 CPI        The quick brown fox jumps"}}},
      {{{{7, 10}, "10  Select 17 CPI        The quick brown fox jumps"}}},
      {{{{11}, "11  Select 20 CPI        The quick brown fox jumps"}}},
      // Double height grows up from the line: the line above leaves it room.
      {{{{7, 12}, "12  Double-Width"}}, 66},
      {{{{13, 14}, "14  Double-Hight"}}, 36},
      {{{{15, 16}, "16  Double-Strike    ESC G"}}},
      {{{{17, 18}, "18  Emphasized       ESC E"}}},
      {{{{19, 24}, "24  Italic           ESC 4"}}},
      {{{{25, 27}, "27  Outline          ESC q 1"}}},
      {{{{28}, "28  Shadow           ESC q 2"}}},
      {{{{29}, "29  Outline & shadow ESC q 3"}}},
      // Raised and lowered within a line of plain text, then cancelled.
      {{{{26}, "20  Superscript      x"}, {{20}, "2"}, {{21}, ""}}},
      {{{{}, "22  Subscript        H"}, {{22}, "2"}, {{23}, "O"}}, 45},
      {{{{30}, "30  Roman            The quick brown fox"}}},
      {{{{31}, "31  Sans Serif       The quick brown fox"}}},
      {{{{32}, "32  Courier          The quick brown fox"}}},
      {{{{33}, "33  Prestige         The quick brown fox"}}},
      {{{{34}, "34  Script           The quick brown fox"}}},
      {{{{35}, "35  OCR-B            The quick brown fox"}}},
      {{{{36}, "36  Orator           The quick brown fox"}}},
      {{{{37}, "37  Draft            The quick brown fox"}}},
  };
  return kLines;
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// ESC 3 n (the spacing of n / 180 in) and CR LF: the line's own advance, whatever the entries
// set.
void lineEnd(Bytes& out, int feed) {
  append(out, Bytes{0x1B, '3', static_cast<std::uint8_t>(feed), '\r', '\n'});
}

}  // namespace

std::span<const TestPageLine> testPageLines() { return lines(); }

Bytes testPageBytes(const PaperSize& paper) {
  Bytes out = entryBytes(std::vector<int>{kResetEntry});
  append(out, pageLengthBytes(paper, kLinesPerInch));
  lineEnd(out, 30);
  for (const TestPageLine& line : lines()) {
    for (const TestPageLine::Piece& piece : line.pieces) {
      append(out, entryBytes(piece.entries));
      append(out, {reinterpret_cast<const std::uint8_t*>(piece.text.data()), piece.text.size()});
    }
    lineEnd(out, line.feed);
  }
  append(out, entryBytes(std::vector<int>{kFormFeedEntry, kResetEntry}));
  return out;
}

}  // namespace quill::printer_app
