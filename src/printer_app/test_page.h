// The printer's test page: the sheet of the README's picture (doc/see-it-first.png), a line for
// each pitch, width, height, strike, style and typeface of the menu, each line set up by the
// menu's own entries (the command table's bytes, as `--send --no-line-ends` sends them) and
// printed in the printer's own faces, in text mode. Pure: no PAPPL, no device.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "printer_app/job_setup.h"

namespace quill::printer_app {

// One line of the sheet: pieces of text, each after the entries that set it up, then a line
// end that moves the paper on by `feed` / 180 in.
struct TestPageLine {
  struct Piece {
    std::vector<int> entries;
    std::string_view text;
  };
  std::vector<Piece> pieces;
  int feed = 30;
};

// The sheet's lines, top to bottom.
std::span<const TestPageLine> testPageLines();

// The whole page: a reset, the page length of the paper, a blank line, the lines, a form feed,
// and a reset again, so that the next job finds the printer as it was switched on.
Bytes testPageBytes(const PaperSize& paper);

}  // namespace quill::printer_app
