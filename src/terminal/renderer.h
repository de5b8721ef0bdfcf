// Turns the difference between what a terminal shows and the frame it should show into the
// fewest bytes of control sequences the renderer can find. Pure: no I/O, no clock, no globals.
//
// The terminal is assumed to run with autowrap off and to fill erased and scrolled-in cells with
// the current background (background colour erase). While running, the renderer keeps a scroll
// region of rows 1-24 set so that row 25 never scrolls; a frame with the Default cursor resets it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display.h"

namespace quill {

struct TerminalSize {
  int rows = kScreenRows;
  int columns = kScreenColumns;

  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// The cell of the grid that a terminal shows at its top left: always row 1, column 1 on a
// terminal of the grid's size or larger; a smaller one shows a window onto the grid from here.
struct WindowOrigin {
  int row = 1;
  int column = 1;

  friend bool operator==(const WindowOrigin&, const WindowOrigin&) = default;
};

// Where the window of a terminal of `size` goes for the frame: the cursor in view unless it is
// hidden, then as many rows holding a glyph other than a blank as can be, and within them as
// many columns of text (a row's text runs from its first such glyph to its last). It stays at
// `current` while that is as good as any place, else goes as far up and left as the best allow.
WindowOrigin placeWindow(const Frame& frame, TerminalSize size, WindowOrigin current);

// What the terminal is known to show and to have in force.
struct ShownScreen {
  bool known = false;  // false: contents, cursor and modes unknown; the next frame paints all
  // Cells as the terminal shows them, blanks stored as code 32 (only the part that fits counts).
  ScreenGrid cells{};
  int cursorRow = 1;  // terminal cursor, 1-based
  int cursorColumn = 1;
  std::uint8_t attribute = 0x07;  // SGR in force, as a PC attribute
  CursorShape cursor = CursorShape::Hidden;
  int cursorStyle = -1;  // last DECSCUSR parameter sent; -1 for none yet
  // The DECSCUSR parameter that gives the terminal its own cursor back (the Default shape): the
  // style it reported at start, or 0, its default, when it reported none.
  int defaultCursorStyle = 0;
  int scrollBottom = 0;   // bottom row of the scroll region in force; 0 for the whole terminal
  TerminalSize size{};    // the size the cells were painted for; another size repaints all
  WindowOrigin origin{};  // where the window onto the grid stands; cells are the window's
};

// Appends to out the bytes that take the terminal from `shown` to `next` and updates `shown` to
// match. A terminal smaller than the grid shows the window that placeWindow() puts there; a
// hidden cursor is left wherever drawing ended.
void renderFrame(ShownScreen& shown, const Frame& next, TerminalSize size, std::string& out);

}  // namespace quill
