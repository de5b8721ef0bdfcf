// The painter behind the renderer: writes the cells of one frame, in one of the ways the renderer
// weighs (a plain update, one after a region scroll, one after a full erase), and keeps the record
// of what the terminal shows up to date. Used only by the renderer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "terminal/renderer.h"

namespace quill::painting {

inline constexpr int kScrollRows = 24;

// Everything below works on the window: its rows and columns count from the terminal's top left.
struct Geometry {
  int rows;  // the terminal's
  int columns;
  int gridRows;  // the part of the grid that fits
  int gridColumns;
  int scrollRows;    // rows at the top of the window that belong to the grid's scrolling rows
  int regionBottom;  // scroll region kept set: above row 25 while it is in view, else the whole
  WindowOrigin origin;
};

Geometry geometryFor(TerminalSize size, WindowOrigin origin);

// Cells are two plain bytes, so rows compare as memory.
static_assert(sizeof(ScreenCell) == 2 && std::has_unique_object_representations_v<ScreenCell>);
inline bool sameRows(const ScreenGrid& a, int rowA, const ScreenGrid& b, int rowB, int columns) {
  return std::memcmp(&a[cellIndex(rowA, 1)], &b[cellIndex(rowB, 1)],
                     static_cast<std::size_t>(columns) * sizeof(ScreenCell)) == 0;
}
inline bool sameRow(const ScreenGrid& a, const ScreenGrid& b, int row, int columns) {
  return sameRows(a, row, b, row, columns);
}

// The attribute of the most frequent erasable blank: the colour a full erase should use.
std::uint8_t commonBlank(const ScreenGrid& target, const Geometry& g);

// Paints everything: the terminal's contents, cursor and modes are unknown.
void repaint(ShownScreen& shown, const Geometry& g, const ScreenGrid& target, const Frame& next,
             std::string& out);
// Paints what changed. shift > 0: the grid's scrolling rows moved up by that many rows first; < 0:
// down. erase: the window is erased first.
void update(ShownScreen& shown, const Geometry& g, const ScreenGrid& target, const Frame& next,
            int shift, bool erase, std::string& out);

}  // namespace quill::painting
