// The text screen as the program sees it: 25 rows of 80 character cells, each a code page 437
// character and a PC attribute byte, plus a cursor. A Display shows such a frame on a real device.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace quill {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct ScreenCell {
  std::uint8_t character = ' ';
  // Bits 0-3 foreground, 4-6 background, 7 blink.
  std::uint8_t attribute = 0x07;

  // Both bytes in one comparison: screens are compared cell by cell many times a frame.
  friend constexpr bool operator==(ScreenCell a, ScreenCell b) {
    return std::bit_cast<std::uint16_t>(a) == std::bit_cast<std::uint16_t>(b);
  }
};

using ScreenGrid = std::array<ScreenCell, kScreenRows * kScreenColumns>;

// Index of the cell at row, column (both 1-based).
constexpr int cellIndex(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }

// Default is the terminal's own cursor as found at start, shown again when the program ends.
enum class CursorShape { Hidden, Underline, HalfBlock, Default };

struct Frame {
  ScreenGrid cells{};
  int cursorRow = 1;     // 1..25
  int cursorColumn = 1;  // 1..80: where the terminal cursor is drawn
  CursorShape cursor = CursorShape::Hidden;

  friend bool operator==(const Frame&, const Frame&) = default;
};

class Display {
 public:
  virtual ~Display() = default;

  // Brings the device up to date with the frame; returns once the bytes have been handed over.
  virtual void show(const Frame& frame) = 0;
  // Sounds the bell once the device shows `before`, the model as it stands when the bell rings,
  // so that every bell keeps its place among the changes around it. Both go out with the next
  // show().
  virtual void bell(const Frame& before) = 0;
};

}  // namespace quill
