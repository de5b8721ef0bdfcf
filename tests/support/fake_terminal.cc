/*
 * Records what is drawn and plays back scripted keys. Reading takes a key from keys or returns
 * nothing at once; only waiting moves a key over from arriving.
 */
#include "support/fake_terminal.h"

#include <stdexcept>
#include <string>

namespace quill::testing {

void FakeDisplay::show(const Frame& frame) { frames.push_back(frame); }

void FakeDisplay::bell(const Frame& before) {
  ++bells;
  bellsRung.emplace_back(frames.size(), before);
}

// The reference points into frames, so the next show may invalidate it; copy the frame to keep it.
const Frame& FakeDisplay::last() const {
  static const Frame blank{};
  return frames.empty() ? blank : frames.back();
}

std::string FakeDisplay::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(last().cells[cellIndex(row, column)].character);
  }
  return text;
}

std::optional<KeyPress> FakeKeyboard::readKey() {
  if (keys.empty()) return std::nullopt;
  KeyPress key = keys.front();
  keys.pop_front();
  return key;
}

void FakeKeyboard::waitForInput() {
  ++waits;
  // One key moves per wait, and only when none is waiting, so two arriving keys need two waits.
  if (keys.empty() && !arriving.empty()) {
    keys.push_back(arriving.front());
    arriving.pop_front();
  }
  if (keys.empty())
    throw std::runtime_error("FakeKeyboard: waiting for a key that was never typed");
}

void FakeKeyboard::type(std::string_view text) {
  for (char c : text) keys.push_back(KeyPress::character(static_cast<std::uint8_t>(c)));
}

}  // namespace quill::testing
