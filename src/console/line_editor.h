// One line entry as pure state: the typed line, the edit position and insert mode, changed one key
// press at a time. It knows nothing of the screen; its results tell the caller what to redraw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace quill {

inline constexpr int kMaxLineLength = 255;

// True for the scan codes of the extended keys the console knows; any other extended key is
// dropped as if it had not been pressed.
bool isRecognisedScanCode(std::uint8_t scan);

// What one key press did to the entry.
struct EditResult {
  // The first line position whose character changed (the line is redrawn from there), or none
  // when the text did not change.
  std::optional<int> changedFrom;
  bool bell = false;                   // the key was refused or is unusable
  bool enter = false;                  // the entry is finished
  bool breakRequested = false;         // Ctrl-C or Ctrl-Break
  bool switchFunctionKeyLine = false;  // Ctrl-T
};

class LineEditor {
 public:
  // An empty line, edit position 0, insert mode off: the start of every entry.
  LineEditor() = default;
  // An entry already in progress; needs line.size() <= kMaxLineLength, position <= line.size().
  LineEditor(std::string line, int position, bool insertMode);

  // Applies one key press by the editing keys' rules.
  EditResult apply(KeyPress key);
  // Puts the edit position at the end of the line (a break leaves the cursor after the text).
  void moveToEnd() { position_ = length(); }

  const std::string& line() const { return line_; }
  int length() const { return static_cast<int>(line_.size()); }
  int position() const { return position_; }
  bool insertMode() const { return insert_; }

 private:
  EditResult typeCharacters(std::uint8_t character, int count);
  EditResult applyCharacter(std::uint8_t code);
  EditResult applyExtended(std::uint8_t scan);
  EditResult deleteAt(int position);
  EditResult truncateAt(int position);
  void wordLeft();
  void wordRight();

  std::string line_;
  int position_ = 0;
  bool insert_ = false;
};

// The one item a finished line holds: leading blanks skipped, either a double-quoted text (blanks
// may follow) or the text up to a comma without its trailing blanks. None when more follows.
std::optional<std::string> takeItem(std::string_view line);

}  // namespace quill
