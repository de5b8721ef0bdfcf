// The painter: SGR changes, cursor moves, scrolls and erases, each written in the fewest bytes.
#include "terminal/renderer_painter.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "platform/cp437.h"

namespace quill::painting {
namespace {

// The PC palette has blue at 1 and red at 4, brown at 6 and cyan at 3; ANSI swaps each pair.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint8_t kBlink = 0x80;
constexpr std::string_view kCsi = "\x1b[";

// Each code's glyph in UTF-8, looked up rather than encoded cell by cell.
struct Utf8Glyph {
  std::uint8_t length = 0;
  char bytes[4] = {};
};
constexpr std::array<Utf8Glyph, 256> kUtf8 = [] {
  std::array<Utf8Glyph, 256> table{};
  for (int code = 0; code < 256; ++code) {
    Utf8Glyph& glyph = table[code];
    glyph.length = static_cast<std::uint8_t>(
        cp437::encodeUtf8(cp437::toUnicode(static_cast<std::uint8_t>(code)), glyph.bytes));
  }
  return table;
}();

void appendGlyph(std::string& out, std::uint8_t code) {
  out.append(kUtf8[code].bytes, kUtf8[code].length);
}

// Erasing fills cells with blanks in the current colours; whether they take the blink state too
// differs between terminals, so only blanks that do not blink are erased, with blink off.
bool erasable(ScreenCell cell) { return cell.character == ' ' && !(cell.attribute & kBlink); }

int foregroundCode(std::uint8_t attribute) {
  return (attribute & 0x08 ? 90 : 30) + kPcToAnsi[attribute & 0x07];
}
int backgroundCode(std::uint8_t attribute) { return 40 + kPcToAnsi[(attribute >> 4) & 0x07]; }

// Decimal digits of a count or a position; no temporaries on the way.
void appendNumber(std::string& out, int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) out += digits[--count];
}

std::size_t digitCount(int n) {
  std::size_t count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}

void appendParameter(std::string& out, int value) {
  if (!out.empty()) out += ';';
  appendNumber(out, value);
}

// SGR parameters that take the terminal from `from` to `to`; empty when nothing changes.
std::string sgrParameters(std::uint8_t from, std::uint8_t to, bool fromKnown) {
  std::string full;
  appendParameter(full, 0);
  if (to & kBlink) appendParameter(full, 5);
  appendParameter(full, foregroundCode(to));
  appendParameter(full, backgroundCode(to));
  if (!fromKnown) return full;
  std::string change;
  if ((from ^ to) & kBlink) appendParameter(change, to & kBlink ? 5 : 25);
  if ((from ^ to) & 0x0F) appendParameter(change, foregroundCode(to));
  if ((from ^ to) & 0x70) appendParameter(change, backgroundCode(to));
  return change.size() <= full.size() ? change : full;
}

// CSI with one count that defaults to 1 (and is then left out).
void appendCsiCount(std::string& out, int count, char final) {
  out += kCsi;
  if (count != 1) appendNumber(out, count);
  out += final;
}
std::size_t csiCountLength(int count) { return 3 + (count != 1 ? digitCount(count) : 0); }

void appendRepeated(std::string& out, std::string_view piece, int times) {
  for (int i = 0; i < times; ++i) out += piece;
}

class Painter {
 public:
  Painter(ShownScreen& shown, const Geometry& g, std::string& out) : s_(shown), g_(g), out_(out) {}

  // Paints everything: the terminal's contents, cursor and modes are unknown.
  void repaint(const ScreenGrid& target, const Frame& next) {
    // A whole screen of text with its colours; one allocation instead of a dozen growths.
    out_.reserve(out_.size() + 4096);
    if (next.cursor == CursorShape::Hidden) out_ += "\x1b[?25l";
    setRegion();
    penKnown_ = false;
    // Unknown too: a stop gave the terminal its own cursor back meanwhile.
    s_.cursorStyle = -1;
    eraseDisplay(commonBlank(target, g_));
    paintCells(target);
    finishCursor(next, true);
  }

  // shift > 0: the grid's scrolling rows moved up by that many rows; < 0: down.
  void update(const ScreenGrid& target, const Frame& next, int shift, bool erase) {
    if (next.cursor == CursorShape::Hidden && s_.cursor != CursorShape::Hidden) out_ += "\x1b[?25l";
    if (shift != 0) scroll(target, shift);
    if (erase) eraseDisplay(commonBlank(target, g_));
    paintCells(target);
    finishCursor(next, false);
  }

 private:
  ScreenCell& shownCell(int row, int column) { return s_.cells[cellIndex(row, column)]; }

  // DECSTBM homes the cursor.
  void setRegion() {
    if (g_.regionBottom) {
      out_ += "\x1b[1;";
      appendNumber(out_, g_.regionBottom);
      out_ += 'r';
    } else {
      out_ += "\x1b[r";
    }
    s_.scrollBottom = g_.regionBottom;
    s_.cursorRow = 1;
    s_.cursorColumn = 1;
  }

  void setPen(std::uint8_t attribute) {
    if (!penKnown_ || s_.attribute != attribute) changePen(attribute);
  }
  [[gnu::noinline]] void changePen(std::uint8_t attribute) {
    out_ += kCsi;
    out_ += sgrParameters(s_.attribute, attribute, penKnown_);
    out_ += 'm';
    s_.attribute = attribute;
    penKnown_ = true;
  }

  void eraseDisplay(std::uint8_t attribute) {
    setPen(attribute);
    out_ += "\x1b[2J";
    s_.cells.fill(ScreenCell{' ', s_.attribute});
  }

  // LF scrolls and CUD stops at the bottom margin, so neither may cross it.
  bool crossesBottom(int from, int to) const {
    int bottom = s_.scrollBottom ? s_.scrollBottom : g_.rows;
    return from <= bottom && bottom < to;
  }

  void appendAbsolute(int row, int column) {
    out_ += kCsi;
    if (row != 1) appendNumber(out_, row);
    if (column != 1) {
      out_ += ';';
      appendNumber(out_, column);
    }
    out_ += 'H';
  }

  // One way of moving the cursor: an optional vertical step, an optional CR, an optional
  // horizontal step. Candidates are priced by arithmetic; only the winner is written out.
  enum class Vertical : std::uint8_t { None, LineFeeds, Down, ReverseIndexes, Up, ToRow };
  enum class Horizontal : std::uint8_t {
    None,
    ToColumn,
    Right,
    Rewrite,
    Backspaces,
    Left,
    Absolute
  };
  struct Move {
    Vertical vertical = Vertical::None;
    bool carriageReturn = false;
    Horizontal horizontal = Horizontal::None;
    int rows = 0;     // the vertical count, or the row of ToRow and Absolute
    int columns = 0;  // the horizontal count, or the column of ToColumn and Absolute
    int from = 1;     // the column the horizontal step starts from
    std::size_t length = 0;
  };

  // The length of appendAbsolute's sequence.
  static std::size_t absoluteLength(int row, int column) {
    return 3 + (row != 1 ? digitCount(row) : 0) + (column != 1 ? 1 + digitCount(column) : 0);
  }

  // Writing the cells the terminal already shows moves the cursor too, and a run of short
  // glyphs is often cheaper than any control sequence. Their length, if all of them are in the
  // current pen and they come to less than limit.
  std::optional<std::size_t> rewriteLength(int row, int from, int to, std::size_t limit) const {
    if (!penKnown_) return std::nullopt;
    std::size_t length = 0;
    for (int column = from; column < to; ++column) {
      const ScreenCell& c = s_.cells[cellIndex(row, column)];
      if (c.attribute != s_.attribute) return std::nullopt;
      length += kUtf8[c.character].length;
      if (length >= limit) return std::nullopt;
    }
    return length;
  }

  // The cheapest way to take the cursor to row, column.
  Move bestMove(int row, int column) const {
    int row0 = s_.cursorRow;
    int column0 = s_.cursorColumn;
    Move best;
    if (row == row0 && column == column0) return best;
    // Forward on the row, the commonest move. CUP is longer than CHA there, and a CR only adds
    // a byte to a move from column 1 that is no shorter than CUF or than writing the gap, so the
    // search below would pick the first of CHA, CUF and rewriting that is shortest.
    if (row == row0 && column > column0) {
      int gap = column - column0;
      Move move{Vertical::None, false,   Horizontal::ToColumn,  0,
                column,         column0, csiCountLength(column)};
      std::size_t right = csiCountLength(gap);
      if (right < move.length) {
        move.horizontal = Horizontal::Right;
        move.columns = gap;
        move.length = right;
      }
      if (auto length = rewriteLength(row, column0, column, move.length)) {
        move.horizontal = Horizontal::Rewrite;
        move.columns = gap;
        move.length = *length;
      }
      return move;
    }
    best.horizontal = Horizontal::Absolute;
    best.rows = row;
    best.columns = column;
    best.length = absoluteLength(row, column);

    struct Step {
      Vertical kind;
      int count;
      std::size_t length;
    };
    std::array<Step, 3> vertical;
    int verticals = 0;
    if (row == row0) {
      vertical[verticals++] = {Vertical::None, 0, 0};
    } else if (row > row0) {
      if (!crossesBottom(row0, row)) {
        int n = row - row0;
        vertical[verticals++] = {Vertical::LineFeeds, n, static_cast<std::size_t>(n)};
        vertical[verticals++] = {Vertical::Down, n, csiCountLength(n)};
      }
    } else {
      int n = row0 - row;
      vertical[verticals++] = {Vertical::ReverseIndexes, n, 2 * static_cast<std::size_t>(n)};
      vertical[verticals++] = {Vertical::Up, n, csiCountLength(n)};
    }
    if (row != row0) vertical[verticals++] = {Vertical::ToRow, row, csiCountLength(row)};

    for (int v = 0; v < verticals; ++v) {
      for (bool carriageReturn : {false, true}) {
        if (carriageReturn && column0 == 1) continue;
        std::size_t prefix = vertical[v].length + (carriageReturn ? 1 : 0);
        int from = carriageReturn ? 1 : column0;
        auto consider = [&](Horizontal kind, int count, std::size_t length) {
          if (prefix + length >= best.length) return;
          best = Move{vertical[v].kind, carriageReturn, kind, vertical[v].count, count, from,
                      prefix + length};
        };
        if (from == column) {
          consider(Horizontal::None, 0, 0);
          continue;
        }
        consider(Horizontal::ToColumn, column, csiCountLength(column));
        if (column > from) {
          consider(Horizontal::Right, column - from, csiCountLength(column - from));
          if (best.length > prefix) {
            if (auto length = rewriteLength(row, from, column, best.length - prefix)) {
              consider(Horizontal::Rewrite, column - from, *length);
            }
          }
        } else {
          consider(Horizontal::Backspaces, from - column, static_cast<std::size_t>(from - column));
          consider(Horizontal::Left, from - column, csiCountLength(from - column));
        }
      }
    }
    return best;
  }

  void emit(const Move& m, int row) {
    switch (m.vertical) {
      case Vertical::None:
        break;
      case Vertical::LineFeeds:
        out_.append(static_cast<std::size_t>(m.rows), '\n');
        break;
      case Vertical::Down:
        appendCsiCount(out_, m.rows, 'B');
        break;
      case Vertical::ReverseIndexes:
        appendRepeated(out_, "\x1bM", m.rows);
        break;
      case Vertical::Up:
        appendCsiCount(out_, m.rows, 'A');
        break;
      case Vertical::ToRow:
        appendCsiCount(out_, m.rows, 'd');
        break;
    }
    if (m.carriageReturn) out_ += '\r';
    switch (m.horizontal) {
      case Horizontal::None:
        break;
      case Horizontal::ToColumn:
        appendCsiCount(out_, m.columns, 'G');
        break;
      case Horizontal::Right:
        appendCsiCount(out_, m.columns, 'C');
        break;
      case Horizontal::Rewrite:
        for (int column = m.from; column < m.from + m.columns; ++column) {
          appendGlyph(out_, s_.cells[cellIndex(row, column)].character);
        }
        break;
      case Horizontal::Backspaces:
        out_.append(static_cast<std::size_t>(m.columns), '\b');
        break;
      case Horizontal::Left:
        appendCsiCount(out_, m.columns, 'D');
        break;
      case Horizontal::Absolute:
        appendAbsolute(m.rows, m.columns);
        break;
    }
  }

  std::size_t movementLength(int row, int column) const { return bestMove(row, column).length; }

  void moveTo(int row, int column) {
    if (row == s_.cursorRow && column == s_.cursorColumn) return;
    emit(bestMove(row, column), row);
    s_.cursorRow = row;
    s_.cursorColumn = column;
  }

  // Writes the changed cells from column on that share its pen, up to the next cell that is
  // unchanged, in another pen or a blank that may be cheaper to erase; returns the column after.
  // A gap of one or two unchanged cells in the pen before the next change is written again on
  // the way, as moving past it would be (see bestMove).
  int putRun(const ScreenGrid& target, int row, int column) {
    const ScreenCell* want = &target[cellIndex(row, 1)];
    ScreenCell* have = &s_.cells[cellIndex(row, 1)];
    moveTo(row, column);
    setPen(want[column - 1].attribute);
    const std::uint8_t pen = s_.attribute;
    const bool blanksErase = !(pen & kBlink);
    const int last = g_.gridColumns;
    // Every glyph is at most three bytes; copying four keeps each copy a fixed size.
    char bytes[kScreenColumns * 3 + 1];
    // Each cell is copied out as it is scanned. Whether a gap is written is known only at the
    // change after it, so the scan keeps where the last change ended; the conditions are
    // computed without branches, as word after word of text would make them unpredictable.
    std::size_t length = 0;
    std::size_t kept = 0;  // bytes up to the last change
    int keptEnd = column;
    int gapCells = 0;
    std::size_t gapBytes = 0;
    int c = column;
    bool stoppedAtChange = false;
    for (; c <= last; ++c) {
      const ScreenCell cell = want[c - 1];
      const Utf8Glyph& glyph = kUtf8[cell.character];
      const bool changed = cell != have[c - 1];
      const bool inPen = cell.attribute == pen;
      gapCells = changed ? 0 : gapCells + 1;
      gapBytes = changed ? 0 : gapBytes + glyph.length;
      const bool continues = (c == column) | (inPen & !(blanksErase & (cell.character == ' ')));
      const bool bridges = inPen & (gapCells <= 2) & (gapBytes < 3);
      if (!(changed ? continues : bridges)) {
        stoppedAtChange = changed;
        break;
      }
      std::memcpy(bytes + length, glyph.bytes, 4);
      length += glyph.length;
      have[c - 1] = cell;
      kept = changed ? length : kept;
      keptEnd = changed ? c + 1 : keptEnd;
    }
    // A gap that no change followed stays unwritten.
    int end = stoppedAtChange ? c : keptEnd;
    out_.append(bytes, stoppedAtChange ? length : kept);
    // Autowrap is off: the cursor stays in the last column.
    s_.cursorColumn = std::min(end, g_.columns);
    return end;
  }

  void scroll(const ScreenGrid& target, int shift) {
    if (s_.scrollBottom != g_.regionBottom) setRegion();
    int bottom = g_.scrollRows;
    int n = std::abs(shift);
    // The rows scrolled in are erased in the current colours; pick those they should end up with.
    const ScreenCell& entering = target[cellIndex(shift > 0 ? bottom : 1, 1)];
    setPen(erasable(entering) ? entering.attribute
                              : static_cast<std::uint8_t>(s_.attribute & ~kBlink));
    // LF and RI keep the column; column 1 is where the rows scrolled in are mostly drawn from.
    int row = shift > 0 ? bottom : 1;
    int column = s_.cursorColumn;
    if (movementLength(row, 1) <= movementLength(row, column)) column = 1;
    moveTo(row, column);
    auto rows = s_.cells.begin();
    if (shift > 0) {
      out_.append(n, '\n');
      std::copy(rows + cellIndex(1 + n, 1), rows + cellIndex(bottom + 1, 1), rows);
      std::fill(rows + cellIndex(bottom - n + 1, 1), rows + cellIndex(bottom + 1, 1),
                ScreenCell{' ', s_.attribute});
    } else {
      appendRepeated(out_, "\x1bM", n);
      std::copy_backward(rows, rows + cellIndex(bottom - n + 1, 1),
                         rows + cellIndex(bottom + 1, 1));
      std::fill(rows, rows + cellIndex(n + 1, 1), ScreenCell{' ', s_.attribute});
    }
  }

  bool changed(const ScreenGrid& target, int row, int column) const {
    return s_.cells[cellIndex(row, column)] != target[cellIndex(row, column)];
  }

  void paintCells(const ScreenGrid& target) {
    for (int row = 1; row <= g_.gridRows; ++row) {
      if (sameRow(s_.cells, target, row, g_.gridColumns)) continue;
      int column = 1;
      while (column <= g_.gridColumns) {
        if (!changed(target, row, column)) {
          ++column;
          continue;
        }
        if (erasable(target[cellIndex(row, column)]) && eraseRun(target, row, column)) continue;
        column = putRun(target, row, column);
      }
    }
  }

  // At a changed erasable blank: erases the run of equal blanks starting there when that is
  // cheaper than writing it, and moves `column` past it. EL reaches the end of the terminal's
  // line, beyond the grid too, which only blanks what is already blank there.
  bool eraseRun(const ScreenGrid& target, int row, int& column) {
    const ScreenCell blank = target[cellIndex(row, column)];
    int end = column;
    int last = column;
    while (end < g_.gridColumns && target[cellIndex(row, end + 1)] == blank) {
      ++end;
      if (changed(target, row, end)) last = end;
    }
    bool toEnd = end == g_.gridColumns;
    int count = last - column + 1;
    std::size_t cost = toEnd ? 3 : csiCountLength(count);
    if (!toEnd) {
      // ECH leaves the cursor where it was, so a later change on the row costs a move.
      for (int c = end + 1; c <= g_.gridColumns; ++c) {
        if (changed(target, row, c)) {
          cost += 4;
          break;
        }
      }
    }
    if (cost >= static_cast<std::size_t>(count)) return false;
    moveTo(row, column);
    setPen(blank.attribute);
    int erasedEnd = toEnd ? g_.gridColumns : last;
    if (toEnd) {
      out_ += "\x1b[K";
    } else {
      appendCsiCount(out_, count, 'X');
    }
    for (int c = column; c <= erasedEnd; ++c) shownCell(row, c) = ScreenCell{' ', s_.attribute};
    column = erasedEnd + 1;
    return true;
  }

  void finishCursor(const Frame& next, bool unknown) {
    if (next.cursor == CursorShape::Default && s_.scrollBottom != 0) {
      // Leave the terminal scrolling as a whole; this also homes the cursor.
      out_ += "\x1b[r";
      s_.scrollBottom = 0;
      s_.cursorRow = 1;
      s_.cursorColumn = 1;
    }
    if (next.cursor != CursorShape::Hidden) {
      moveTo(std::clamp(next.cursorRow - g_.origin.row + 1, 1, g_.gridRows),
             std::clamp(next.cursorColumn - g_.origin.column + 1, 1, g_.gridColumns));
      int style = next.cursor == CursorShape::Underline   ? 4
                  : next.cursor == CursorShape::HalfBlock ? 2
                                                          : s_.defaultCursorStyle;
      if (s_.cursorStyle != style) {
        out_ += kCsi;
        appendNumber(out_, style);
        out_ += " q";
        s_.cursorStyle = style;
      }
      if (unknown || s_.cursor == CursorShape::Hidden) out_ += "\x1b[?25h";
    }
    s_.cursor = next.cursor;
  }

  ShownScreen& s_;
  const Geometry& g_;
  std::string& out_;
  bool penKnown_ = true;
};

}  // namespace

Geometry geometryFor(TerminalSize size, WindowOrigin origin) {
  Geometry g;
  g.rows = size.rows;
  g.columns = size.columns;
  g.gridRows = std::min(size.rows, kScreenRows);
  g.gridColumns = std::min(size.columns, kScreenColumns);
  g.scrollRows = std::clamp(kScrollRows - origin.row + 1, 0, g.gridRows);
  const bool lastRowInView = origin.row + g.gridRows - 1 >= kScreenRows;
  g.regionBottom = lastRowInView ? g.scrollRows : 0;
  g.origin = origin;
  return g;
}

std::uint8_t commonBlank(const ScreenGrid& target, const Geometry& g) {
  // Blanks of every attribute are counted without a branch; the blinking half is left out below.
  std::array<int, 256> count{};
  for (int row = 1; row <= g.gridRows; ++row) {
    const ScreenCell* cells = &target[cellIndex(row, 1)];
    for (int column = 0; column < g.gridColumns; ++column) {
      count[cells[column].attribute] += cells[column].character == ' ';
    }
  }
  auto most = std::max_element(count.begin(), count.begin() + 128);
  return *most ? static_cast<std::uint8_t>(most - count.begin()) : 0x07;
}

void repaint(ShownScreen& shown, const Geometry& g, const ScreenGrid& target, const Frame& next,
             std::string& out) {
  Painter(shown, g, out).repaint(target, next);
}

void update(ShownScreen& shown, const Geometry& g, const ScreenGrid& target, const Frame& next,
            int shift, bool erase, std::string& out) {
  Painter(shown, g, out).update(target, next, shift, erase);
}

}  // namespace quill::painting
