// Turns the bytes a terminal sends for keys into PC key presses. A pure state machine: bytes and
// the time they arrived go in, key presses come out; it reads no clock and no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/keyboard.h"

namespace quill {

class KeyDecoder {
 public:
  explicit KeyDecoder(int escDelayMs);

  // Takes bytes read from the terminal at time nowMs (milliseconds on any steady clock).
  void feed(std::string_view bytes, std::int64_t nowMs);
  // The next complete key press at time nowMs, if any. An ESC that may still begin a sequence
  // completes as the Esc key once escDelayMs have passed without further bytes.
  std::optional<KeyPress> next(std::int64_t nowMs);
  // When next() can next give a key without more input (a pending sequence timing out).
  std::optional<std::int64_t> deadline() const;
  // Drops everything pending.
  void reset();

 private:
  // Implementation state lives here (bounded buffer of pending bytes, time of the last byte).
};

}  // namespace quill
