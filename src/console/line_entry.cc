// The keyboard half of the text console: prompted line entry with its echo, and the key poll.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "console/line_editor.h"
#include "console/text_console.h"

namespace quill {
namespace {

constexpr int kScrollRows = 24;
constexpr int kWrapPending = kScreenColumns + 1;
constexpr std::string_view kRedo = "Redo from start";

// Where the line being edited stands on the screen. Line position p lives p cells after the place
// where the entry began, counting on through the rows; that place moves up a row whenever the
// echo scrolls the screen.
class LineView {
 public:
  explicit LineView(TextConsole& console)
      : console_(console), startRow_(console.row()), startColumn_(console.column()) {}

  // Rewrites the line from position `from`, blanks what a longer earlier line left, and puts the
  // cursor at the edit position.
  void redraw(const LineEditor& editor, int from) {
    auto [row, column] = cellOf(from);
    // Only the character after the last one ever shown can lie below the scrolling area: it is
    // written from the pending wrap so that the screen scrolls.
    if (row > kScrollRows) {
      console_.moveCursor(kScrollRows, kWrapPending);
    } else {
      console_.moveCursor(row, column);
    }
    int end = std::max(shown_, editor.length());
    for (int p = from; p < end; ++p) {
      if (console_.column() == kWrapPending && console_.row() == kScrollRows) --startRow_;
      console_.writeCharacter(p < editor.length() ? static_cast<std::uint8_t>(editor.line()[p])
                                                  : ' ');
    }
    shown_ = editor.length();
    placeCursor(editor);
  }

  // Puts the cursor on the character at the edit position. At the end of a line that fills its
  // last row it is the pending wrap after that row, as if the line had just been written, so a
  // line end from there is a single one.
  void placeCursor(const LineEditor& editor) {
    auto [row, column] = cellOf(editor.position());
    if (column == 1 && editor.position() > 0 && editor.position() == editor.length()) {
      console_.moveCursor(row - 1, kWrapPending);
    } else {
      console_.moveCursor(row, column);
    }
  }

 private:
  std::pair<int, int> cellOf(int position) const {
    int offset = startColumn_ - 1 + position;
    return {startRow_ + offset / kScreenColumns, offset % kScreenColumns + 1};
  }

  TextConsole& console_;
  int startRow_;
  int startColumn_;
  int shown_ = 0;  // how much of the line the screen shows, blanks over a shorter line included
};

}  // namespace

std::string TextConsole::inputLine(std::string_view prompt, const BreakHandler& onBreak) {
  for (;;) {
    writeText(prompt);
    if (column_ == kWrapPending) {
      writeCharacter(' ');
      moveCursor(row_, column_ - 1);
    }
    LineEditor editor;
    LineView view(*this);
    EditResult result;
    // The screen up to the prompt reaches the terminal before the entry takes its first key,
    // even one typed ahead; the keys already waiting are then taken and shown in one go.
    bool presented = false;
    while (!result.enter) {
      std::optional<KeyPress> key = keyboard_.readKey();
      if (!key) {
        // Only a wait shows the cursor.
        setCursorShape(editor.insertMode() ? CursorShape::HalfBlock : CursorShape::Underline);
        present();
        presented = true;
        keyboard_.waitForInput();
        setCursorShape(CursorShape::Hidden);
        continue;
      }
      if (!presented) {
        present();
        presented = true;
      }
      result = editor.apply(*key);
      if (result.changedFrom) {
        view.redraw(editor, *result.changedFrom);
      } else {
        view.placeCursor(editor);
      }
      if (result.bell) bell();
      if (result.switchFunctionKeyLine) setFunctionKeyLine(!functionKeyLine_);
      if (result.breakRequested) {
        editor.moveToEnd();
        view.placeCursor(editor);
        discardKeys();
        onBreak();
        throw std::logic_error("inputLine: the break handler returned");
      }
    }
    // The line end follows the whole line, wherever the edit position stood.
    editor.moveToEnd();
    view.placeCursor(editor);
    lineEnd();
    if (std::optional<std::string> item = takeItem(editor.line())) return *item;
    lineEnd();
    writeText(kRedo);
    lineEnd();
  }
}

std::string TextConsole::pollKey() {
  // Whatever the key ends, the screen written before it was taken has been seen.
  present();
  while (std::optional<KeyPress> key = keyboard_.readKey()) {
    switch (key->kind) {
      case KeyPress::Kind::Break:
        continue;
      case KeyPress::Kind::Char:
      case KeyPress::Kind::Glyph:
        return std::string(1, static_cast<char>(key->code));
      case KeyPress::Kind::Extended:
        if (!isRecognisedScanCode(key->code)) continue;
        return std::string{'\0', static_cast<char>(key->code)};
    }
  }
  return {};
}

void TextConsole::waitForKey() {
  present();
  keyboard_.waitForInput();
}

void TextConsole::discardKeys() { keyboard_.discardWaiting(); }

}  // namespace quill
