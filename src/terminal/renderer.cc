// The renderer: a diff of two cell grids turned into terminal bytes. For every frame it tries a
// plain update, an update after a region scroll (when the new grid is the old one shifted) and an
// update after a full erase, and keeps the shortest.
#include "terminal/renderer.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/cp437.h"
#include "terminal/renderer_painter.h"

namespace quill {
namespace {

using painting::commonBlank;
using painting::Geometry;
using painting::geometryFor;
using painting::kScrollRows;
using painting::sameRow;
using painting::sameRows;

// Every code whose glyph is a blank looks the same, so blanks are compared as code 32.
// Both tables are built by the compiler, so the program does no work for them at start-up.
constexpr std::array<bool, 256> kBlankGlyph = [] {
  std::array<bool, 256> blank{};
  for (int code = 0; code < 256; ++code) {
    blank[code] = cp437::toUnicode(static_cast<std::uint8_t>(code)) == U' ';
  }
  return blank;
}();

// Whether any cell holds a blank other than code 32. Frames hardly ever do, and then they are
// rendered as they are, without a normalized copy.
bool hasOtherBlanks(const ScreenGrid& cells) {
  bool found = false;
  for (ScreenCell cell : cells) found |= kBlankGlyph[cell.character] & (cell.character != ' ');
  return found;
}

std::uint64_t rowHash(const ScreenGrid& cells, int row, int columns) {
  std::uint64_t h = 1469598103934665603ull;
  for (int column = 1; column <= columns; ++column) {
    const ScreenCell& c = cells[cellIndex(row, column)];
    h = (h ^ (c.character | c.attribute << 8)) * 1099511628211ull;
  }
  return h;
}

// The shift of the scrolling rows that makes the most rows right which are wrong now; 0 if none.
int bestShift(const ShownScreen& shown, const ScreenGrid& target, const Geometry& g) {
  int bottom = g.scrollRows;
  std::array<std::uint64_t, kScrollRows + 1> was{}, want{};
  for (int row = 1; row <= bottom; ++row) {
    was[row] = rowHash(shown.cells, row, g.gridColumns);
    want[row] = rowHash(target, row, g.gridColumns);
  }
  int best = 0;
  int bestGain = 0;
  for (int distance = 1; distance < bottom; ++distance) {
    for (int shift : {distance, -distance}) {
      int gain = 0;
      for (int row = std::max(1, 1 - shift); row <= std::min(bottom, bottom - shift); ++row) {
        if (want[row] == was[row + shift] && want[row] != was[row] &&
            sameRows(target, row, shown.cells, row + shift, g.gridColumns)) {
          ++gain;
        }
      }
      if (gain > bestGain) {
        bestGain = gain;
        best = shift;
      }
    }
  }
  return best;
}

// The window's cells, with every blank as code 32, into the terminal.
void renderCells(ShownScreen& shown, const ScreenGrid& target, const Frame& next, TerminalSize size,
                 WindowOrigin origin, std::string& out) {
  Geometry g = geometryFor(size, origin);
  // The cells shown stay the window's: a window that moved is one more change of them.
  shown.origin = origin;
  if (!shown.known || !(shown.size == size)) {
    painting::repaint(shown, g, target, next, out);
    shown.known = true;
    shown.size = size;
    return;
  }

  ShownScreen best = shown;
  std::string bytes;
  painting::update(best, g, target, next, 0, false, bytes);

  auto consider = [&](int shift, bool erase) {
    ShownScreen trial = shown;
    std::string trialBytes;
    painting::update(trial, g, target, next, shift, erase, trialBytes);
    if (trialBytes.size() < bytes.size()) {
      best = trial;
      bytes = std::move(trialBytes);
    }
  };
  // A scroll makes one row right only by moving every other row: with a single row wrong it
  // cannot pay off.
  int wrongRows = 0;
  for (int row = 1; row <= g.scrollRows && wrongRows < 2; ++row) {
    if (!sameRow(shown.cells, target, row, g.gridColumns)) ++wrongRows;
  }
  if (wrongRows >= 2) {
    if (int shift = bestShift(shown, target, g)) consider(shift, false);
  }
  // A full erase can only pay off when it leaves fewer cells to write than the bytes so far.
  constexpr std::size_t kEraseCost = 4;
  if (bytes.size() > kEraseCost) {
    std::uint8_t blank = commonBlank(target, g);
    std::size_t toWrite = kEraseCost;
    for (int row = 1; row <= g.gridRows && toWrite < bytes.size(); ++row) {
      for (int column = 1; column <= g.gridColumns; ++column) {
        if (target[cellIndex(row, column)] != ScreenCell{' ', blank}) ++toWrite;
      }
    }
    if (toWrite < bytes.size()) consider(0, true);
  }

  out += bytes;
  shown = best;
}

// The first of `span` places in a row of `count` (1-based, `used` marking those with content)
// that shows the most of them, with `mustShow` (0: none) among them.
int bestStart(const std::array<bool, kScreenColumns + 1>& used, int count, int span, int current,
              int mustShow) {
  int first = 1;
  int last = count - span + 1;
  if (mustShow > 0) {
    first = std::max(first, mustShow - span + 1);
    last = std::min(last, mustShow);
  }
  if (first >= last) return first;
  std::array<int, kScreenColumns + 2> before{};  // before[i]: places used among 1..i-1
  for (int i = 1; i <= count; ++i) before[i + 1] = before[i] + used[i];
  auto shows = [&](int start) { return before[start + span] - before[start]; };
  int best = first;
  for (int start = first + 1; start <= last; ++start) {
    if (shows(start) > shows(best)) best = start;
  }
  // Moving costs a redraw and the user's bearings: only a better place is worth it.
  if (current >= first && current <= last && shows(current) == shows(best)) return current;
  return best;
}

}  // namespace

WindowOrigin placeWindow(const Frame& frame, TerminalSize size, WindowOrigin current) {
  const int rows = std::clamp(size.rows, 1, kScreenRows);
  const int columns = std::clamp(size.columns, 1, kScreenColumns);
  if (rows == kScreenRows && columns == kScreenColumns) return {};
  const bool cursorShown = frame.cursor != CursorShape::Hidden;
  std::array<bool, kScreenColumns + 1> used{};
  for (int row = 1; row <= kScreenRows; ++row) {
    const ScreenCell* cells = &frame.cells[cellIndex(row, 1)];
    for (int column = 0; column < kScreenColumns; ++column) {
      used[row] = used[row] || !kBlankGlyph[cells[column].character];
    }
  }
  WindowOrigin origin;
  origin.row = bestStart(used, kScreenRows, rows, current.row, cursorShown ? frame.cursorRow : 0);
  // A line of text is whole from its first glyph to its last: the blanks between its words count
  // as much as the words, or a window would rather cut a line than show the gap in it.
  used.fill(false);
  for (int row = origin.row; row < origin.row + rows; ++row) {
    const ScreenCell* cells = &frame.cells[cellIndex(row, 1)];
    int first = 0, last = 0;
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (kBlankGlyph[cells[column - 1].character]) continue;
      if (first == 0) first = column;
      last = column;
    }
    for (int column = first; first > 0 && column <= last; ++column) used[column] = true;
  }
  origin.column = bestStart(used, kScreenColumns, columns, current.column,
                            cursorShown ? frame.cursorColumn : 0);
  return origin;
}

void renderFrame(ShownScreen& shown, const Frame& next, TerminalSize size, std::string& out) {
  if (size.rows < 1 || size.columns < 1) return;
  const WindowOrigin origin = placeWindow(next, size, shown.origin);
  const bool whole = origin == WindowOrigin{};
  if (whole && !hasOtherBlanks(next.cells)) {
    return renderCells(shown, next.cells, next, size, origin, out);
  }
  ScreenGrid target = next.cells;
  if (!whole) {
    // The window's cells moved to the top left, where the terminal shows them.
    const int rows = std::min(size.rows, kScreenRows);
    const int columns = std::min(size.columns, kScreenColumns);
    for (int row = 1; row <= rows; ++row) {
      const ScreenCell* from = &next.cells[cellIndex(origin.row + row - 1, origin.column)];
      std::copy(from, from + columns, &target[cellIndex(row, 1)]);
    }
  }
  for (ScreenCell& cell : target) {
    if (kBlankGlyph[cell.character]) cell.character = ' ';
  }
  renderCells(shown, target, next, size, origin, out);
}

}  // namespace quill
