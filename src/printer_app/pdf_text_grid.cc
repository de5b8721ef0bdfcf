#include "printer_app/pdf_text_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace quill::printer_app {
namespace {

constexpr double kPointsPerInch = 72;
constexpr int kHundredthsMmPerInch = 2540;

// The printer's pitches and the width of their cells: condensed pica is 17.14 cpi.
struct Pitch {
  int cpi;
  double perInch;
};
constexpr std::array kPitches = {Pitch{10, 10}, Pitch{12, 12}, Pitch{15, 15}, Pitch{17, 120.0 / 7},
                                 Pitch{20, 20}};
// A PDF's pitch this much off the nearest of the printer's would leave its columns drifting
// visibly across a line: such a page is drawn.
constexpr double kPitchTolerance = 0.05;
// How far a glyph's origin may stand off its cell's, as a share of the cell across or the line
// down: a grid of text stands exactly on it, rounding in the PDF's numbers aside.
constexpr double kOffGrid = 0.15;
// Glyphs whose baselines are this close stand on one line.
constexpr double kSameLine = 1.0;  // points
// The whole page's drift, from line spacing rounded to the printer's feed unit, as a share of a
// line.
constexpr double kMostDrift = 0.3;

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

GridReading drawn(std::string why) { return {std::nullopt, std::move(why)}; }

// A cell of the grid: its character and style, as the glyphs there give them.
struct Cell {
  char32_t character = U' ';
  bool bold = false;
  bool italic = false;
  bool used = false;
};

// The page's cells, line by line, each line as wide as the printable width from the margin.
class Cells {
 public:
  Cells(int lines, int columns)
      : columns_(columns),
        cells_(static_cast<std::size_t>(lines) * static_cast<std::size_t>(columns)) {}
  Cell& at(int line, int column) {
    return cells_[static_cast<std::size_t>(line) * static_cast<std::size_t>(columns_) +
                  static_cast<std::size_t>(column)];
  }
  int columns() const { return columns_; }

 private:
  int columns_;
  std::vector<Cell> cells_;
};

// Ink on paper that no printer character is: controls, and what Unicode keeps unassigned for
// surrogates.
bool printable(char32_t c) {
  return c >= 0x20 && !(c >= 0x7F && c < 0xA0) && !(c >= 0xD800 && c < 0xE000) && c <= 0x10FFFF;
}

}  // namespace

std::u32string lineText(const TextLine& line) {
  std::u32string text;
  for (const TextRun& run : line.runs) {
    text.resize(static_cast<std::size_t>(run.column), U' ');
    text += run.text;
  }
  return text;
}

double baselineDrop(int pitch) {
  // The face of condensed print is that of pica (17) or elite (20), narrowed; a fixed face's
  // letters are 0.6 em across.
  const int face = pitch == 17 ? 10 : pitch == 20 ? 12 : pitch;
  return 0.75 / (0.6 * face);
}

GridReading readTextGrid(const PdfPageMarks& page, const GridTarget& target) {
  if (!page.mustDraw.empty()) return drawn(page.mustDraw);
  const double paperLength = target.paper.length * kPointsPerInch / kHundredthsMmPerInch;
  // Text mode prints along the paper: a landscape page on portrait paper is turned only when
  // it is drawn.
  if (page.width > page.height + 1 && target.paper.width < target.paper.length) {
    return drawn("it is a landscape page, which text mode cannot turn");
  }
  if (page.glyphs.empty()) {
    if (!page.rules.empty()) return drawn("it has rules and no text");
    return {TextGrid{}, "a blank page"};
  }

  // The pitch: every glyph's advance the same, that of a pitch of the printer's.
  std::vector<double> advances;
  for (const PdfGlyph& g : page.glyphs) advances.push_back(g.advance);
  std::nth_element(advances.begin(), advances.begin() + advances.size() / 2, advances.end());
  const double cell = advances[advances.size() / 2];
  if (cell <= 0.5) return drawn("its glyphs have no advance");
  for (const PdfGlyph& g : page.glyphs) {
    if (std::abs(g.advance - cell) > cell * 0.02) {
      return drawn(format("its text is not of one fixed pitch (advances of %.2f and %.2f pt)", cell,
                          g.advance));
    }
    if (!printable(g.character)) {
      char why[64];
      std::snprintf(why, sizeof why, "it has a control character (U+%04X)",
                    static_cast<unsigned>(g.character));
      return drawn(why);
    }
  }
  const double cpi = kPointsPerInch / cell;
  const Pitch* pitch = &kPitches[0];
  for (const Pitch& p : kPitches) {
    if (std::abs(p.perInch - cpi) < std::abs(pitch->perInch - cpi)) pitch = &p;
  }
  if (std::abs(pitch->perInch - cpi) > pitch->perInch * kPitchTolerance) {
    return drawn(format("its pitch, %.1f cpi, is none the printer has", cpi));
  }

  // The lines: baselines gathered, each on a multiple of the spacing below the first.
  std::vector<double> ys;
  for (const PdfGlyph& g : page.glyphs) ys.push_back(g.y);
  std::sort(ys.begin(), ys.end());
  std::vector<double> rows;
  for (double y : ys) {
    if (rows.empty() || y - rows.back() > kSameLine) rows.push_back(y);
  }
  double lead = kPointsPerInch / 6;  // a page of one line is at 6 lines per inch
  if (rows.size() > 1) {
    lead = rows[1] - rows[0];
    for (std::size_t i = 1; i < rows.size(); ++i) lead = std::min(lead, rows[i] - rows[i - 1]);
  }
  // Lines left empty make the gap between printed ones a multiple of the spacing: the
  // printer's own spacings are taken where they fit every line.
  const auto fitsEveryLine = [&](double spacing) {
    for (double row : rows) {
      const double at = (row - rows[0]) / spacing;
      if (std::abs(at - std::round(at)) > kOffGrid) return false;
    }
    return true;
  };
  for (double own : {kPointsPerInch / 6, kPointsPerInch / 8}) {
    if (rows.size() > 1 && lead > own * 1.5 && fitsEveryLine(own)) {
      lead = own;
      break;
    }
  }
  const double largest = *std::max_element(advances.begin(), advances.end());
  if (lead < largest) return drawn(format("its lines stand %.2f pt apart, closer than text", lead));
  if (!fitsEveryLine(lead)) {
    return drawn(format("its lines are not evenly spaced (the first two %.2f pt apart)", lead));
  }

  // The spacing the printer has nearest: 6 or 8 lines per inch, else in feed units.
  TextGrid grid;
  grid.pitch = pitch->cpi;
  const double lpi = kPointsPerInch / lead;
  double spacing = 0;  // of the printer, in inches
  if (std::abs(lpi - 6) < 6 * 0.01) {
    grid.linesPerInch = 6;
    spacing = 1.0 / 6;
  } else if (std::abs(lpi - 8) < 8 * 0.01) {
    grid.linesPerInch = 8;
    spacing = 1.0 / 8;
  } else {
    grid.linesPerInch = 0;
    grid.spacingUnits =
        static_cast<int>(std::lround(lead / kPointsPerInch * target.feedUnitsPerInch));
    if (grid.spacingUnits < 1 || grid.spacingUnits > 255) {
      return drawn(format("its line spacing, %.2f pt, is none the printer has", lead));
    }
    spacing = static_cast<double>(grid.spacingUnits) / target.feedUnitsPerInch;
  }
  const int lastLine = static_cast<int>(std::lround((rows.back() - rows[0]) / lead));
  if (std::abs(spacing * kPointsPerInch - lead) * lastLine > lead * kMostDrift) {
    return drawn(format("its line spacing, %.2f pt, drifts off the printer's over %.0f lines", lead,
                        lastLine + 1));
  }

  // The top: the print position of the first line, the baseline being below it.
  const double top = rows[0] / kPointsPerInch - baselineDrop(grid.pitch);
  if (top < -1.0 / target.feedUnitsPerInch) return drawn("its first line is above the page");
  grid.topLines = static_cast<int>(std::floor(std::max(0.0, top) / spacing + 1e-6));
  grid.topUnits = static_cast<int>(
      std::lround((std::max(0.0, top) - grid.topLines * spacing) * target.feedUnitsPerInch));
  // The printer prints a line only where it stands on the page: a print position at or past
  // the page length is already on the next sheet.
  const double last = std::max(0.0, top) + lastLine * spacing;
  if (last * kPointsPerInch >= paperLength - kPointsPerInch / target.feedUnitsPerInch) {
    return drawn(format("its last line, %.2f in down, is past the paper's %.2f in", last,
                        paperLength / kPointsPerInch));
  }

  // The columns: every origin on the cell of one grid, from the leftmost.
  double left = page.glyphs[0].x;
  for (const PdfGlyph& g : page.glyphs) left = std::min(left, g.x);
  const double printerCell = kPointsPerInch / pitch->perInch;
  const double margin = (left - target.printableLeft) / printerCell;
  if (margin < -kOffGrid) {
    return drawn(format("its text starts %.2f in left of the printable width",
                        (target.printableLeft - left) / kPointsPerInch));
  }
  grid.leftMargin = std::max(0, static_cast<int>(std::lround(margin)));
  const int columns = columnsFor(target.paper, grid.pitch);

  Cells cells(lastLine + 1, std::max(1, columns - grid.leftMargin));
  for (const PdfGlyph& g : page.glyphs) {
    const double column = (g.x - left) / cell;
    const double line = (g.y - rows[0]) / lead;
    if (std::abs(column - std::round(column)) > kOffGrid ||
        std::abs(line - std::round(line)) > kOffGrid) {
      return drawn(format("a glyph at (%.1f, %.1f) pt is off the text's grid", g.x, g.y));
    }
    const int c = static_cast<int>(std::lround(column));
    if (grid.leftMargin + c >= columns) {
      return drawn(
          format("its text runs past the printable width: %.0f columns at %.0f cpi, "
                 "where the printer has %.0f",
                 grid.leftMargin + c + 1, grid.pitch, columns));
    }
    const PdfFont font = g.font >= 0 && g.font < static_cast<int>(page.fonts.size())
                             ? page.fonts[static_cast<std::size_t>(g.font)]
                             : PdfFont{};
    Cell& at = cells.at(static_cast<int>(std::lround(line)), c);
    if (!at.used || at.character == U' ') {
      at = Cell{g.character, font.bold, font.italic, true};
    } else {
      // One letter printed twice over itself is bold, as a typewriter makes it; two letters in
      // one cell are a drawing.
      if (g.character == at.character || g.character == U' ') {
        at.bold = at.bold || g.character != U' ';
      } else {
        return drawn(format("two characters overprint each other at (%.1f, %.1f) pt", g.x, g.y));
      }
    }
  }

  // Rules on the grid are box drawing: across, a line of ─ in a line's empty cells; down, a │
  // in each line's cell.
  for (const PdfRule& r : page.rules) {
    const bool across = std::abs(r.y1 - r.y0) < 0.5;
    // The middle of a line's cell is a little above its baseline.
    const double mid = baselineDrop(grid.pitch) * kPointsPerInch * 0.6;
    const auto lineOf = [&](double y) { return (y + mid - rows[0]) / lead; };
    const auto columnOf = [&](double x) { return (x - left) / cell; };
    // Whether a place in cells is a number within a cell of the grid's 0 to `end`.
    const auto beside = [](double at, double end) {
      return std::isfinite(at) && at >= -1 && at <= end + 1;
    };
    std::vector<std::pair<int, int>> covered;
    char32_t drawing = U'─';
    if (across) {
      const double line = lineOf(r.y0);
      const double from = columnOf(std::min(r.x0, r.x1)), to = columnOf(std::max(r.x0, r.x1));
      // Judged in floating point before a cell is counted: a rule's ends are the document's
      // own numbers, as far off the page as it likes.
      if (!beside(line, lastLine) || !beside(from, cells.columns()) ||
          !beside(to, cells.columns())) {
        return drawn("a rule runs off the text's grid");
      }
      const int first = static_cast<int>(std::lround(from));
      const int last = static_cast<int>(std::lround(to)) - 1;
      if (std::abs(line - std::round(line)) > 0.35 || first < 0 || last < first) {
        return drawn(format("a rule at %.1f pt down is off the text's lines", r.y0));
      }
      for (int c = first; c <= last; ++c) covered.emplace_back(std::lround(line), c);
    } else {
      drawing = U'│';
      const double column = columnOf(r.x0) - 0.5;
      const double from = lineOf(std::min(r.y0, r.y1)), to = lineOf(std::max(r.y0, r.y1));
      if (!beside(column, cells.columns()) || !beside(from, lastLine) || !beside(to, lastLine)) {
        return drawn("a rule runs off the text's grid");
      }
      const int first = static_cast<int>(std::ceil(from - 0.35));
      const int last = static_cast<int>(std::floor(to + 0.35));
      if (std::abs(column - std::round(column)) > 0.35 || column < -0.35 || last < first) {
        return drawn(format("a rule at %.1f pt across is off the text's columns", r.x0));
      }
      for (int l = first; l <= last; ++l) covered.emplace_back(l, std::lround(column));
    }
    for (const auto& [line, column] : covered) {
      if (line < 0 || line > lastLine || column < 0 || column >= cells.columns()) {
        return drawn("a rule runs off the text's grid");
      }
      Cell& at = cells.at(line, column);
      if (at.used && at.character != U' ' && at.character != drawing) {
        return drawn(format("a rule crosses the text at %.1f pt down", r.y0));
      }
      at.character = drawing;
      at.used = true;
    }
  }

  // Cells into lines of runs, a run for each change of style; gaps are spaces.
  for (int l = 0; l <= lastLine; ++l) {
    TextLine line{l, {}};
    for (int column = 0; column < cells.columns(); ++column) {
      const Cell& c = cells.at(l, column);
      if (!c.used) continue;
      if (!line.runs.empty()) {
        TextRun& run = line.runs.back();
        const int end = run.column + static_cast<int>(run.text.size());
        if (run.bold == c.bold && run.italic == c.italic) {
          run.text.append(static_cast<std::size_t>(column - end), U' ');
          run.text += c.character;
          continue;
        }
        if (c.character == U' ') continue;
      }
      line.runs.push_back(TextRun{column, std::u32string(1, c.character), c.bold, c.italic});
    }
    if (!line.runs.empty()) grid.lines.push_back(std::move(line));
  }
  // Trailing spaces print nothing.
  for (TextLine& line : grid.lines) {
    for (TextRun& run : line.runs) {
      while (!run.text.empty() && run.text.back() == U' ') run.text.pop_back();
    }
    std::erase_if(line.runs, [](const TextRun& run) { return run.text.empty(); });
  }
  std::erase_if(grid.lines, [](const TextLine& line) { return line.runs.empty(); });
  std::string why = format("text at %.0f cpi, ", grid.pitch);
  why += grid.linesPerInch
             ? format("%.0f lines per inch", grid.linesPerInch)
             : format("lines %.0f/%.0f in apart", grid.spacingUnits, target.feedUnitsPerInch);
  why += format(grid.lines.size() == 1 ? ", %.0f line" : ", %.0f lines",
                static_cast<double>(grid.lines.size()));
  return {std::move(grid), why};
}

}  // namespace quill::printer_app
