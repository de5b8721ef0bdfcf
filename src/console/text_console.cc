// The screen half of the text console: the cell model and the placement rules that decide where
// every printed character lands (print zones, the deferred wrap, scrolling below a fixed row 25).
#include "console/text_console.h"

#include <algorithm>

#include "failure.h"

namespace quill {
namespace {

constexpr int kScrollRows = 24;
constexpr int kZoneWidth = 14;
constexpr int kWrapPending = kScreenColumns + 1;

}  // namespace

TextConsole::TextConsole(Display& display, Keyboard& keyboard)
    : display_(display), keyboard_(keyboard) {}

void TextConsole::fillRow(int row, std::uint8_t attribute) {
  auto first = frame_.cells.begin() + cellIndex(row, 1);
  std::fill(first, first + kScreenColumns, ScreenCell{' ', attribute});
}

void TextConsole::scrollUp() {
  auto rows = frame_.cells.begin();
  std::copy(rows + kScreenColumns, rows + kScrollRows * kScreenColumns, rows);
  fillRow(kScrollRows, attribute_);
}

void TextConsole::drawFunctionKeyLine() {
  fillRow(kScreenRows, attribute_);
  // Ten fields of eight columns, each the key number followed by its (empty) label.
  for (int key = 1; key <= 10; ++key) {
    int column = 1 + (key - 1) * 8;
    if (key == 10) {
      frame_.cells[cellIndex(kScreenRows, column)].character = '1';
      frame_.cells[cellIndex(kScreenRows, column + 1)].character = '0';
    } else {
      frame_.cells[cellIndex(kScreenRows, column)].character = static_cast<std::uint8_t>('0' + key);
    }
  }
}

void TextConsole::clear() {
  for (int row = 1; row <= kScrollRows; ++row) fillRow(row, attribute_);
  if (functionKeyLine_) {
    drawFunctionKeyLine();
  } else {
    fillRow(kScreenRows, attribute_);
  }
  row_ = 1;
  column_ = 1;
}

void TextConsole::setColor(std::optional<int> foreground, std::optional<int> background,
                           std::optional<int> border) {
  if (foreground) foreground_ = *foreground;
  if (background) background_ = *background;
  if (border) border_ = *border;
  // A background of 8-15 loses its high bit: the attribute has three bits for it, and the eighth
  // bit belongs to blink, which a foreground of 16-31 asks for.
  attribute_ = static_cast<std::uint8_t>((foreground_ >= 16 ? 0x80 : 0) | ((background_ % 8) << 4) |
                                         (foreground_ % 16));
}

void TextConsole::locate(std::optional<int> row, std::optional<int> column) {
  int lastRow = functionKeyLine_ ? kScrollRows : kScreenRows;
  if ((row && (*row < 1 || *row > lastRow)) ||
      (column && (*column < 1 || *column > kScreenColumns))) {
    throw kIllegalFunctionCall;
  }
  if (row) row_ = *row;
  if (column) column_ = *column;
}

void TextConsole::lineEnd() {
  column_ = 1;
  if (row_ < kScrollRows) {
    ++row_;
  } else {
    // Row 25 is outside the scrolling area: a line end there scrolls rows 1-24 all the same.
    scrollUp();
    row_ = kScrollRows;
  }
}

void TextConsole::writeCharacter(std::uint8_t character) {
  if (column_ == kWrapPending) lineEnd();
  frame_.cells[cellIndex(row_, column_)] = ScreenCell{character, attribute_};
  ++column_;
}

void TextConsole::writeText(std::string_view text) {
  while (!text.empty()) {
    if (column_ == kWrapPending) lineEnd();
    std::size_t count = std::min(text.size(), static_cast<std::size_t>(kWrapPending - column_));
    // Locals, so that the stores into the cells need not reload the cursor after each byte.
    ScreenCell* cell = &frame_.cells[cellIndex(row_, column_)];
    const std::uint8_t attribute = attribute_;
    for (std::size_t i = 0; i < count; ++i) {
      cell[i] = ScreenCell{static_cast<std::uint8_t>(text[i]), attribute};
    }
    column_ += static_cast<int>(count);
    text.remove_prefix(count);
  }
}

void TextConsole::print(std::string_view text, PrintEnding ending) {
  int used = column_ - 1;
  if (static_cast<int>(text.size()) > kScreenColumns - used && used != 0) lineEnd();
  writeText(text);
  switch (ending) {
    case PrintEnding::Stay:
      break;
    case PrintEnding::LineEnd:
      lineEnd();
      break;
    case PrintEnding::NextZone: {
      used = column_ - 1;
      int skip = kZoneWidth - used % kZoneWidth;
      // A zone is only started where a whole zone still fits, so the last one begins at column 57.
      if (kScreenColumns - used < skip + kZoneWidth) {
        lineEnd();
      } else {
        for (int i = 0; i < skip; ++i) writeCharacter(' ');
      }
      break;
    }
  }
}

void TextConsole::writePlain(std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\r':
        column_ = 1;
        break;
      case '\n': {
        int column = std::min(column_, kScreenColumns);
        lineEnd();
        column_ = column;
        break;
      }
      default:
        if (column_ == kWrapPending) lineEnd();
        frame_.cells[cellIndex(row_, column_)].character = static_cast<std::uint8_t>(c);
        ++column_;
    }
  }
}

void TextConsole::setFunctionKeyLine(bool shown) {
  functionKeyLine_ = shown;
  if (shown) {
    drawFunctionKeyLine();
  } else {
    fillRow(kScreenRows, attribute_);
  }
}

void TextConsole::moveCursor(int row, int column) {
  row_ = row;
  column_ = column;
}

const Frame& TextConsole::frame() {
  frame_.cursorRow = row_;
  frame_.cursorColumn = std::min(column_, kScreenColumns);
  return frame_;
}

void TextConsole::bell() { display_.bell(frame()); }

void TextConsole::present() { display_.show(frame()); }

void TextConsole::close() {
  frame_.cursor = CursorShape::Default;
  present();
}

}  // namespace quill
