// Turns the difference between what a terminal shows and the frame it should show into the
// fewest bytes of control sequences the renderer can find. Pure: no I/O, no clock, no globals.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display.h"

namespace quill {

struct TerminalSize {
  int rows = kScreenRows;
  int columns = kScreenColumns;
};

// What the terminal is known to show and to have in force.
struct ShownScreen {
  bool known = false;  // false: contents, cursor and modes unknown; the next frame paints all
  ScreenGrid cells{};
  int cursorRow = 1;  // terminal cursor, 1-based
  int cursorColumn = 1;
  std::uint8_t attribute = 0x07;  // SGR in force, as a PC attribute
  CursorShape cursor = CursorShape::Hidden;
};

// Appends to out the bytes that take the terminal from `shown` to `next` and updates `shown` to
// match. A terminal smaller than the grid shows the part that fits, top left.
void renderFrame(ShownScreen& shown, const Frame& next, TerminalSize size, std::string& out);

}  // namespace quill
