// Feeds line entry arbitrary key streams, typed in arbitrary batches, and checks at every wait
// that the screen shows exactly the line a separate editor holds after the same keys: its
// characters from where the entry began (moved up by each scroll), blanks over what a longer line
// left, and the cursor at the edit position.
//
// Input: a start row, a start column and a prompt length, then keys. A byte 1-255 is that
// ordinary key; 0 is followed by n: 0 ends a batch (the program waits), 1 is Ctrl-Break, any other
// n the extended key with scan code n.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console/line_editor.h"
#include "console/text_console.h"

namespace {

using namespace quill;

void require(bool condition) {
  if (!condition) std::abort();
}

struct OutOfKeys {};
struct Ended {};

class LastFrameDisplay : public Display {
 public:
  void show(const Frame& frame) override { last = frame; }
  void bell(const Frame&) override {}
  Frame last;
};

class Harness : public Keyboard {
 public:
  explicit Harness(LastFrameDisplay& display) : display_(display) {}

  std::vector<std::vector<KeyPress>> batches;
  std::size_t nextBatch = 0;
  TextConsole* console = nullptr;
  std::optional<std::string> expectedItem;

  std::optional<KeyPress> readKey() override {
    if (ready_.empty()) return std::nullopt;
    KeyPress key = ready_.front();
    ready_.pop_front();
    // Nothing of an entry is on the screen before its first key is read: the cursor is where it
    // began.
    if (!started_) begin(console->row(), console->column());
    EditResult result = mirror_.apply(key);
    require(mirror_.length() <= kMaxLineLength);
    require(mirror_.position() >= 0 && mirror_.position() <= mirror_.length());
    if (mirror_.length() > longest_) longest_ = mirror_.length();
    if (result.enter) {
      expectedItem = takeItem(mirror_.line());
      endEntry();
    }
    return key;
  }

  void waitForInput() override {
    checkScreen();
    if (nextBatch == batches.size()) throw OutOfKeys{};
    for (KeyPress key : batches[nextBatch++]) ready_.push_back(key);
  }

  void discardWaiting() override { ready_.clear(); }

  void onBreak() {
    require(ready_.empty());
    mirror_.moveToEnd();
    int offset = lineStart() + mirror_.length();
    bool pending = mirror_.length() > 0 && offset % kScreenColumns == 0;
    require(console->row() == offset / kScreenColumns + (pending ? 0 : 1));
    require(console->column() == (pending ? kScreenColumns + 1 : offset % kScreenColumns + 1));
    throw Ended{};
  }

 private:
  void endEntry() {
    mirror_ = LineEditor();
    started_ = false;
  }

  // Cell index of line position 0 now: where the entry began, less a row for every scroll that
  // the longest line so far caused by reaching below row 24.
  int lineStart() const {
    int lastRow = longest_ == 0 ? 0 : (start_ + longest_ - 1) / kScreenColumns;
    int scrolls = lastRow > 23 ? lastRow - 23 : 0;
    int start = start_ - scrolls * kScreenColumns;
    require(start >= 0);
    return start;
  }

  void begin(int row, int column) {
    require(row >= 1 && row <= 24 && column >= 1 && column <= kScreenColumns);
    start_ = cellIndex(row, column);
    longest_ = 0;
    started_ = true;
  }

  void checkScreen() {
    const Frame& frame = display_.last;
    if (!started_) begin(frame.cursorRow, frame.cursorColumn);
    int start = lineStart();
    for (int p = 0; p < longest_; ++p) {
      std::uint8_t want = p < mirror_.length() ? static_cast<std::uint8_t>(mirror_.line()[p]) : ' ';
      require(frame.cells[start + p].character == want);
    }
    int offset = start + mirror_.position();
    bool pending = mirror_.position() > 0 && mirror_.position() == mirror_.length() &&
                   offset % kScreenColumns == 0;
    if (pending) --offset;
    require(frame.cursorRow == offset / kScreenColumns + 1);
    require(frame.cursorColumn == offset % kScreenColumns + 1);
    require(frame.cursor ==
            (mirror_.insertMode() ? CursorShape::HalfBlock : CursorShape::Underline));
  }

  LastFrameDisplay& display_;
  std::deque<KeyPress> ready_;
  LineEditor mirror_;
  bool started_ = false;
  int start_ = 0;
  int longest_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  LastFrameDisplay display;
  Harness harness(display);
  TextConsole console(display, harness);
  harness.console = &console;
  console.moveCursor(1 + data[0] % 24, 1 + data[1] % 80);
  std::string prompt(data[2] % 100, '?');

  harness.batches.emplace_back();
  for (std::size_t i = 3; i < size; ++i) {
    if (data[i] != 0) {
      harness.batches.back().push_back(KeyPress::character(data[i]));
    } else if (++i < size) {
      if (data[i] == 0) {
        harness.batches.emplace_back();
      } else if (data[i] == 1) {
        harness.batches.back().push_back(KeyPress::breakKey());
      } else {
        harness.batches.back().push_back(KeyPress::extended(data[i]));
      }
    }
  }

  try {
    for (;;) {
      harness.expectedItem.reset();
      std::string item = console.inputLine(prompt, [&] { harness.onBreak(); });
      require(harness.expectedItem == item);
    }
  } catch (const OutOfKeys&) {
  } catch (const Ended&) {
  }
  return 0;
}
