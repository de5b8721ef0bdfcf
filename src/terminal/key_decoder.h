// Turns the bytes a terminal sends for keys into PC key presses. A pure state machine: bytes and
// the time they arrived go in, key presses come out; it reads no clock and no file. The
// terminal's reply to the program's query for its cursor style comes in among the keys whenever
// the terminal sends it; it is taken out of the stream and kept, never a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "terminal/key_queue.h"

namespace quill {

class KeyDecoder {
 public:
  // The longest escape sequence kept whole; a longer one is dropped up to its final byte.
  static constexpr std::size_t kMaxSequence = 32;
  // Key presses decoded but not yet taken; more than this many fed at once are dropped.
  static constexpr std::size_t kMaxWaitingKeys = 4096;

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
  // Nothing decoded and nothing held: next() has no key to give whatever the time.
  bool idle() const { return ready_.empty() && held_.empty() && skip_ == Skip::None; }
  // Bytes held as the unfinished start of a key; always fewer than kMaxSequence.
  std::size_t heldBytes() const { return held_.size(); }
  // The cursor style named by the latest reply to a DECRQSS query for DECSCUSR (ESC P 1 $ r
  // N SP q ESC \): its parameter N (0-6), or -1 for a reply that named none; nothing before one.
  std::optional<int> cursorStyleReply() const { return cursorStyleReply_; }

 private:
  // What is being dropped: an overlong control sequence up to its final byte, or an overlong
  // reply up to the end of its text.
  enum class Skip : std::uint8_t { None, Sequence, Text };

  void decodeHeld();
  void resolveTimedOut();
  void emit(KeyPress key);

  std::int64_t escDelayMs_;
  std::string held_;  // the start of a sequence or character still incomplete
  Skip skip_ = Skip::None;
  std::int64_t lastByteMs_ = 0;  // when the newest byte of held_ arrived
  KeyQueue ready_;
  std::optional<int> cursorStyleReply_;
};

}  // namespace quill
