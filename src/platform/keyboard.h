// Key presses in the codes of the PC keyboard, and the keyboard that delivers them.
#pragma once

#include <cstdint>
#include <optional>

namespace quill {

struct KeyPress {
  enum class Kind : std::uint8_t {
    Char,      // an ordinary key: code 1-255 in code page 437
    Extended,  // an extended key: code is its scan code
    Break,     // Ctrl-Break
    // A character that came as text, not as a key, whose code (1-31) would be a control key:
    // typed as its glyph, never an editing key or a break. Pasted or composed text is text.
    Glyph,
  };
  Kind kind = Kind::Char;
  std::uint8_t code = 0;

  static constexpr KeyPress character(std::uint8_t c) { return {Kind::Char, c}; }
  static constexpr KeyPress extended(std::uint8_t scan) { return {Kind::Extended, scan}; }
  static constexpr KeyPress breakKey() { return {Kind::Break, 0}; }
  static constexpr KeyPress glyph(std::uint8_t c) { return {Kind::Glyph, c}; }
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // The next key press waiting, in the order pressed, or nothing; never waits.
  virtual std::optional<KeyPress> readKey() = 0;
  // Sleeps until readKey() may have something (input arrived, a signal, a pending escape
  // sequence timed out). May return early; callers loop.
  virtual void waitForInput() = 0;
  // Drops every key press waiting.
  virtual void discardWaiting() = 0;
};

}  // namespace quill
