// Bytes and time per flush of the renderer for the program's screens on an 80 x 25 terminal,
// printed next to the figures they must stay within.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/text_console.h"
#include "terminal/renderer.h"
#include "support/program_screens.h"

namespace quill {
namespace {

class FrameLog : public Display {
 public:
  void show(const Frame& frame) override { frames.push_back(frame); }
  void bell(const Frame&) override {}
  std::vector<Frame> frames;
};

// No key until the program waits; then one.
class KeyAfterWait : public Keyboard {
 public:
  std::optional<KeyPress> readKey() override {
    if (!waited_) return std::nullopt;
    waited_ = false;
    return KeyPress::character(' ');
  }
  void waitForInput() override { waited_ = true; }
  void discardWaiting() override { waited_ = false; }

 private:
  bool waited_ = false;
};

// The program's frames, in order, from the first menu to the printer error screen.
struct Frames {
  Frame menu;       // first menu with the prompt and the cursor waiting after it
  Frame typed;      // one digit typed
  Frame entered;    // Enter: the menu scrolled up by one row
  Frame menuAgain;  // the menu drawn again with its prompt
  Frame notice;     // from the menu prompt to the notice
};

Frames programFrames() {
  FrameLog log;
  KeyAfterWait keys;
  TextConsole console(log, keys);
  testing::ProgramScreens screens(console);
  Frames f;
  auto snapshot = [&](Frame& into) {
    console.present();
    into = log.frames.back();
  };
  auto prompt = [&] {
    console.print("ENTER CHOICE :  ", PrintEnding::Stay);
    console.setCursorShape(CursorShape::Underline);
  };
  console.setColor(15, 1, 1);
  screens.menu();
  prompt();
  snapshot(f.menu);
  console.writeCharacter('5');
  snapshot(f.typed);
  console.setCursorShape(CursorShape::Hidden);
  console.lineEnd();
  snapshot(f.entered);
  screens.menu();
  prompt();
  snapshot(f.menuAgain);
  console.setCursorShape(CursorShape::Hidden);
  screens.notice();
  snapshot(f.notice);
  return f;
}

Frame printerErrorScreen() {
  FrameLog log;
  KeyAfterWait keys;
  TextConsole console(log, keys);
  testing::ProgramScreens screens(console);
  console.setColor(15, 1, 1);
  screens.printerError();
  return log.frames.back();
}

struct Figure {
  std::size_t bytes;
  double microseconds;
};

// Bytes from `from` to `to`, and the time one such flush takes.
Figure measure(const ShownScreen& from, const Frame& to, ShownScreen* after = nullptr) {
  constexpr int kRounds = 2000;
  std::string out;
  ShownScreen shown = from;
  renderFrame(shown, to, TerminalSize{}, out);
  if (after) *after = shown;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    ShownScreen s = from;
    std::string o;
    renderFrame(s, to, TerminalSize{}, o);
  }
  std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  return {out.size(), took.count() / kRounds};
}

// A target of 0: a figure without one.
void line(const char* what, Figure f, std::size_t target) {
  std::printf("%-46s %6zu bytes %8.1f us", what, f.bytes, f.microseconds);
  if (target) std::printf("   target <= %zu %s", target, f.bytes <= target ? "ok" : "OVER");
  std::printf("\n");
}

}  // namespace
}  // namespace quill

int main() {
  using namespace quill;
  Frames f = programFrames();
  ShownScreen unknown;
  ShownScreen atMenu, atTyped, atEntered, atMenuAgain;

  Figure first = measure(unknown, f.menu, &atMenu);
  Figure typed = measure(atMenu, f.typed, &atTyped);
  Figure entered = measure(atTyped, f.entered, &atEntered);
  Figure again = measure(atEntered, f.menuAgain, &atMenuAgain);
  Figure notice = measure(atMenuAgain, f.notice);
  Figure error = measure(atEntered, printerErrorScreen());

  std::printf("Renderer, 80 x 25 terminal\n");
  line("first menu frame (unknown screen)", first, 2100);
  line("one digit typed at the prompt", typed, 2);
  Figure redraw{entered.bytes + again.bytes, entered.microseconds + again.microseconds};
  line("Enter (scroll) + the menu drawn again", redraw, 260);
  line("menu prompt -> notice", notice, 120);
  line("scrolled menu -> printer error screen", error, 320);
  std::printf("\nGeneral figures\n");
  line("full frame of the menu", first, 0);
  line("the same screen after a line end scrolled it", entered, first.bytes / 4);
  line("the menu drawn again after that scroll", again, first.bytes / 4);
  line("one character typed at the end of a line", typed, 8);
  return 0;
}
