// Whether a page of a PDF is text the printer can print in its own face: fixed-pitch glyphs on
// a regular grid of columns and lines, nothing else but straight rules, all of it inside the
// printable width and the page. The grid gives the pitch and line spacing nearest the
// printer's, the left margin in columns and the top in line feeds, so that each line and
// column lands where the PDF puts it; anything else, or anything in doubt, says why the page
// must be drawn. Pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "printer_app/job_setup.h"
#include "printer_app/pdf_marks.h"

namespace quill::printer_app {

struct TextRun {
  int column = 0;  // from the left margin
  std::u32string text;
  bool bold = false;
  bool italic = false;
};

struct TextLine {
  int line = 0;  // lines of the spacing below the grid's first line
  std::vector<TextRun> runs;
};

// The line as it prints: its runs at their columns, spaces between.
std::u32string lineText(const TextLine& line);

struct TextGrid {
  int pitch = 10;               // 10, 12, 15, 17 or 20 characters per inch
  int linesPerInch = 6;         // 6 or 8; 0 for spacingUnits
  int spacingUnits = 0;         // ESC 3 n: the line spacing in feed units, when linesPerInch is 0
  int leftMargin = 0;           // ESC l n: columns of the pitch from the first printable column
  int topLines = 0;             // line feeds from the top of the page to the first line
  int topUnits = 0;             // then the feed units (ESC J n) to it, less than a line
  std::vector<TextLine> lines;  // top to bottom; none for a blank page
};

// The printer and paper a page is read for.
struct GridTarget {
  PaperSize paper;
  double printableLeft = 18;   // the paper x of the head's first column, in points
  int feedUnitsPerInch = 180;  // of ESC J and ESC 3: 180 (24 pins) or 216 (9 pins)
};

struct GridReading {
  std::optional<TextGrid> grid;  // the page in text mode, or nothing: draw it
  std::string why;               // what was found: the grid, or why the page is drawn
};

GridReading readTextGrid(const PdfPageMarks& page, const GridTarget& target);

// How far below the print position (the top of the head) the printer's baseline stands at a
// pitch, in inches: 3/4 of the em of its face.
double baselineDrop(int pitch);

}  // namespace quill::printer_app
