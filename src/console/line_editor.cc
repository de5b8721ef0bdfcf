/*
 * Applies key presses one at a time to a line of at most 255 characters and reports what each did.
 * apply picks a path by the kind of key, and extended scan codes with a control-code twin are
 * handed to applyCharacter so that both keys act alike. Text changes go through typeCharacters,
 * deleteAt or truncateAt, which give the first position to redraw. A pure move reports nothing, so
 * the caller has to read position() after each key. From a valid start, position_ stays between 0
 * and length(). takeItem stands apart and reads a finished line.
 */
#include "console/line_editor.h"

#include <algorithm>
#include <utility>

namespace quill {
namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kQuote = '"';
constexpr int kTabWidth = 8;

// Control codes that have no editing meaning and so go into the line as their glyphs.
constexpr bool isTypedControl(std::uint8_t code) {
  switch (code) {
    case 1:
    case 4:
    case 15:
    case 16:
    case 17:
    case 19:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
      return true;
    default:
      return false;
  }
}

// ASCII letters and digits only: an underscore ends a word, so Ctrl-Left from the end of "x_Y9"
// stops at 2.
constexpr bool isWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

EditResult changed(int from) {
  EditResult result;
  result.changedFrom = from;
  return result;
}

EditResult flagged(bool EditResult::*flag) {
  EditResult result;
  result.*flag = true;
  return result;
}

// isRecognisedScanCode accepts these codes too, so applyExtended has to test for them separately
// or they would ring the bell.
constexpr bool isFunctionKey(std::uint8_t scan) {
  return (scan >= 59 && scan <= 68) || scan == 133 || scan == 134;
}

}  // namespace

bool isRecognisedScanCode(std::uint8_t scan) {
  // Alt with a letter reports the letter key's own scan code: the three letter rows QWERTYUIOP,
  // ASDFGHJKL and ZXCVBNM. 76 (keypad 5) and 74, 78 (keypad - and +) have no extended meaning.
  return scan == 3 || (scan >= 15 && scan <= 25) || (scan >= 30 && scan <= 38) ||
         (scan >= 44 && scan <= 50) || (scan >= 59 && scan <= 68) || (scan >= 71 && scan <= 73) ||
         scan == 75 || scan == 77 || (scan >= 79 && scan <= 140);
}

LineEditor::LineEditor(std::string line, int position, bool insertMode)
    : line_(std::move(line)), position_(position), insert_(insertMode) {}

EditResult LineEditor::apply(KeyPress key) {
  switch (key.kind) {
    case KeyPress::Kind::Char:
      return applyCharacter(key.code);
    case KeyPress::Kind::Extended:
      return applyExtended(key.code);
    case KeyPress::Kind::Break:
      insert_ = false;
      return flagged(&EditResult::breakRequested);
    case KeyPress::Kind::Glyph:
      // Goes past applyCharacter, so a glyph with code 13 is typed into the line and does not
      // finish the entry.
      return typeCharacters(key.code, 1);
  }
  return {};
}

// Types all of the count or nothing. Overwriting uses up existing characters first, and only the
// excess lengthens the line: a tab at 250 of a 255-character line is 6 blanks, 5 of them
// overwrite, and 256 is refused with the bell.
EditResult LineEditor::typeCharacters(std::uint8_t character, int count) {
  int overwritten = insert_ ? 0 : std::min(count, length() - position_);
  if (length() + count - overwritten > kMaxLineLength) return flagged(&EditResult::bell);
  int from = position_;
  line_.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(overwritten),
                static_cast<std::size_t>(count), static_cast<char>(character));
  position_ += count;
  return changed(from);
}

EditResult LineEditor::deleteAt(int position) {
  if (position >= length()) return {};
  line_.erase(static_cast<std::size_t>(position), 1);
  return changed(position);
}

EditResult LineEditor::truncateAt(int position) {
  if (position >= length()) return {};
  line_.resize(static_cast<std::size_t>(position));
  return changed(position);
}

// Goes back over separators first, then over the word: in "ab, cd" from 4 it passes the blank and
// comma to 2, then stops at 0.
void LineEditor::wordLeft() {
  while (position_ > 0 && !isWordCharacter(line_[position_ - 1])) --position_;
  while (position_ > 0 && isWordCharacter(line_[position_ - 1])) --position_;
}

void LineEditor::wordRight() {
  while (position_ < length() && isWordCharacter(line_[position_])) ++position_;
  while (position_ < length() && !isWordCharacter(line_[position_])) ++position_;
}

EditResult LineEditor::applyCharacter(std::uint8_t code) {
  if (code >= 32 || isTypedControl(code)) return typeCharacters(code, 1);
  switch (code) {
    case 8:  // Backspace
      // At the start of the line there is nothing to the left, so the character at the position
      // goes instead: "12" becomes "2".
      if (position_ == 0) return deleteAt(0);
      --position_;
      return deleteAt(position_);
    case 9:  // Tab
      // Blanks up to the next multiple of 8: 5 from position 3, a full 8 from position 8.
      return typeCharacters(kBlank, kTabWidth - position_ % kTabWidth);
    case 18:  // Ctrl-R, Ins
      insert_ = !insert_;
      return {};
    case 20:  // Ctrl-T
      return flagged(&EditResult::switchFunctionKeyLine);
    case 7:
    case 12:
    case 30:
    case 31:
    case 0:
      // Returns before insert_ is cleared below, so a refused key leaves insert mode as it was.
      return flagged(&EditResult::bell);
    default:
      break;
  }
  // Every key left switches insert mode off before it acts.
  insert_ = false;
  switch (code) {
    case 2:  // Ctrl-B, Ctrl-Left
      wordLeft();
      return {};
    case 3:  // Ctrl-C
      return flagged(&EditResult::breakRequested);
    case 5:  // Ctrl-E, Ctrl-End
      return truncateAt(position_);
    case 6:  // Ctrl-F, Ctrl-Right
      wordRight();
      return {};
    case 10:  // Ctrl-J
      return {};
    case 11:  // Ctrl-K, Home
      position_ = 0;
      return {};
    case 13:  // Enter
      return flagged(&EditResult::enter);
    case 14:  // Ctrl-N, End
      position_ = length();
      return {};
    case 21:  // Ctrl-U
    case 27:  // Esc
      // The position moves first, since truncateAt leaves it alone and it would otherwise lie past
      // the emptied line.
      position_ = 0;
      return truncateAt(0);
    case 28:  // Ctrl-\, Right
      if (position_ < length()) {
        ++position_;
        return {};
      }
      return typeCharacters(kBlank, 1);
    case 29:  // Ctrl-], Left
      if (position_ > 0) --position_;
      return {};
  }
  return flagged(&EditResult::bell);
}

EditResult LineEditor::applyExtended(std::uint8_t scan) {
  switch (scan) {
    case 71:
      return applyCharacter(11);
    case 75:
      return applyCharacter(29);
    case 77:
      return applyCharacter(28);
    case 79:
      return applyCharacter(14);
    case 82:
      return applyCharacter(18);
    case 83:
      // Called directly, not through applyCharacter, so Del keeps insert mode.
      return deleteAt(position_);
    case 115:
      return applyCharacter(2);
    case 116:
      return applyCharacter(6);
    case 117:
      return applyCharacter(5);
    default:
      break;
  }
  if (isFunctionKey(scan) || !isRecognisedScanCode(scan)) return {};
  return flagged(&EditResult::bell);
}

std::optional<std::string> takeItem(std::string_view line) {
  std::size_t i = line.find_first_not_of(' ');
  // A blank line holds an empty item; nullopt is kept for lines with more than one item.
  if (i == std::string_view::npos) return std::string();
  if (line[i] == kQuote) {
    std::size_t close = line.find(kQuote, i + 1);
    // A missing closing quote is accepted, and the item then runs to the end of the line with its
    // trailing blanks.
    if (close == std::string_view::npos) return std::string(line.substr(i + 1));
    if (line.find_first_not_of(' ', close + 1) != std::string_view::npos) return std::nullopt;
    return std::string(line.substr(i + 1, close - i - 1));
  }
  // A quote that does not open the item is ordinary text and shields no comma, so 1"2, is refused.
  if (line.find(',', i) != std::string_view::npos) return std::nullopt;
  std::size_t last = line.find_last_not_of(' ');
  return std::string(line.substr(i, last - i + 1));
}

}  // namespace quill
