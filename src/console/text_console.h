// The program's screen and keyboard: an authoritative model of the 80 x 25 colour text screen,
// the operations that write it, and line entry and key polling on top of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/keyboard.h"

namespace quill {

enum class PrintEnding { NextZone, Stay, LineEnd };

// Called when the user breaks off line entry; must not return (it ends the program).
using BreakHandler = std::function<void()>;

class TextConsole {
 public:
  TextConsole(Display& display, Keyboard& keyboard);

  // --- Screen (text_console.cc) ---

  // Blanks all 25 rows in the current attribute (row 25 shows the function-key line while it is
  // on) and puts the cursor at row 1, column 1.
  void clear();
  // Colour numbers: foreground 0-31 (16-31 blink), background 0-15, border 0-15. An argument not
  // given keeps its value.
  void setColor(std::optional<int> foreground, std::optional<int> background = std::nullopt,
                std::optional<int> border = std::nullopt);
  // Moves the cursor; an argument not given keeps its value. Throws kIllegalFunctionCall, and
  // changes nothing, for a row outside 1-24 (1-25 while the function-key line is off) or a
  // column outside 1-80.
  void locate(std::optional<int> row, std::optional<int> column);
  // Writes the text as one item (moving to the next row first when it does not fit in the rest
  // of this one), then closes it with the ending.
  void print(std::string_view text, PrintEnding ending);

  // Writes one character at the cursor in the current attribute, wrapping first when a wrap is
  // pending. Every byte is a glyph; nothing is interpreted.
  void writeCharacter(std::uint8_t character);
  // writeCharacter for each byte of the text, a row's worth at a time.
  void writeText(std::string_view text);
  // Column 1 of the next row; on row 24 or 25 rows 1-24 scroll up by one.
  void lineEnd();
  // Teletype output of plain text at the cursor, keeping the colours already on the cells:
  // CR to column 1, LF down a row (scrolling rows 1-24 at the bottom), other bytes as glyphs.
  void writePlain(std::string_view text);

  // Switches the function-key line on row 25 on or off; the cursor does not move.
  void setFunctionKeyLine(bool shown);
  bool functionKeyLineShown() const { return functionKeyLine_; }

  // Queues the terminal bell behind what the model shows now.
  void bell();
  // Brings the display up to date with the model. Called before anything that takes time and
  // before a key is taken.
  void present();
  // Shows the model one last time, with the cursor visible at the cursor position.
  void close();

  // --- Keyboard (line_entry.cc) ---

  // Shows the prompt, lets the user type and edit a line, and returns the one item that the line
  // holds, asking again with "Redo from start" until it holds one. On a break it moves to the
  // end of the line, drops waiting keys and calls onBreak with the cursor right after the text.
  std::string inputLine(std::string_view prompt, const BreakHandler& onBreak);
  // The next key press at once: empty when none waits, one byte for an ordinary key, 0 and the
  // scan code for a recognised extended key. Break and unrecognised keys are dropped.
  std::string pollKey();
  // Sleeps until a key press may be waiting.
  void waitForKey();
  // Drops every key press waiting.
  void discardKeys();

  // --- Model, for the program's tests and the keyboard half ---
  const ScreenGrid& cells() const { return frame_.cells; }
  const ScreenCell& cell(int row, int column) const { return frame_.cells[cellIndex(row, column)]; }
  int row() const { return row_; }
  int column() const { return column_; }  // 81 while a wrap is pending
  // Puts the cursor anywhere in rows 1-25, columns 1-81, without the checks of locate().
  void moveCursor(int row, int column);
  std::uint8_t attribute() const { return attribute_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  int border() const { return border_; }
  void setCursorShape(CursorShape shape) { frame_.cursor = shape; }

 private:
  void scrollUp();
  void fillRow(int row, std::uint8_t attribute);
  void drawFunctionKeyLine();
  // The frame's cursor at the model's cursor, a pending wrap shown in column 80.
  const Frame& frame();

  Display& display_;
  Keyboard& keyboard_;
  Frame frame_;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  int border_ = 0;
  std::uint8_t attribute_ = 0x07;
  bool functionKeyLine_ = false;
};

}  // namespace quill
