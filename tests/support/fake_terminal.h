// In-memory stand-ins for the screen and keyboard: a display that keeps every frame it was shown
// and counts bells, and a keyboard fed from a script of key presses.
#pragma once

#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/display.h"
#include "platform/keyboard.h"

namespace quill::testing {

class FakeDisplay : public Display {
 public:
  void show(const Frame& frame) override;
  void bell(const Frame& before) override;

  std::vector<Frame> frames;  // every frame shown, in order
  int bells = 0;
  // For each bell, how many frames had been shown before it and the model it rang behind.
  std::vector<std::pair<std::size_t, Frame>> bellsRung;
  // The last frame shown (a blank frame before the first).
  const Frame& last() const;
  // Text of a row of the last frame as bytes (code page 437), trailing blanks kept.
  std::string rowText(int row) const;
};

class FakeKeyboard : public Keyboard {
 public:
  std::optional<KeyPress> readKey() override;
  // With nothing scripted a wait would never end: it throws std::runtime_error instead, so a
  // test that waits for a key it never typed fails rather than hangs.
  void waitForInput() override;
  void discardWaiting() override { keys.clear(); }

  // Scripts ordinary keys for each byte of the text.
  void type(std::string_view text);
  void press(KeyPress key) { keys.push_back(key); }

  std::deque<KeyPress> keys;
  // Keys that arrive only while the program waits: each wait with nothing waiting brings the
  // next one, as a user typing after the program has stopped to listen.
  std::deque<KeyPress> arriving;
  int waits = 0;
};

}  // namespace quill::testing
