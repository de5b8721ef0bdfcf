// The renderer against a real terminal emulator: libvterm fed the renderer's bytes must show the
// console's model exactly, cell by cell and cursor included, after every flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "console/text_console.h"
#include "failure.h"
#include "platform/cp437.h"
#include "support/fake_terminal.h"
#include "support/program_screens.h"
#include "support/vterm_screen.h"
#include "terminal/renderer.h"

namespace quill::testing {
namespace {

// A display that renders every frame into libvterm, as the terminal layer does into a pty.
class VtermDisplay : public Display {
 public:
  // The leftovers are coloured, reversed and under a visible cursor, so a first frame that counted
  // on a blank terminal would fail. Autowrap is switched off by ?7l.
  explicit VtermDisplay(TerminalSize size) : size_(size), vt_(size.rows, size.columns) {
    // Whatever the terminal showed before the run, and the mode the terminal layer sets.
    vt_.feed("\x1b[1;31;42mleft over\r\n\x1b[7mstuff\x1b[?25h\x1b[?7l");
  }

  // shown_ carries over from frame to frame and tells the renderer what the terminal already
  // shows. Because the bytes go to an emulator that keeps its state, a cell wrongly skipped as
  // unchanged shows up as a mismatch here.
  void show(const Frame& frame) override {
    std::string out;
    renderFrame(shown_, frame, size_, out);
    vt_.feed(out);
    bytes += out.size();
    ++flushes;
    expectShows(frame);
  }
  void bell(const Frame&) override {}

  // The emulator's contents after a change of size are no longer what shown_ describes, so known
  // is cleared and the next frame is drawn from scratch.
  void resize(TerminalSize size) {
    size_ = size;
    vt_.resize(size.rows, size.columns);
    shown_.known = false;
  }

  // The terminal shows the window that the renderer placed; where it goes is the renderer
  // tests' business, but it must lie on the grid and show the cursor.
  void expectShows(const Frame& frame) {
    // The part of the grid that fits. On a 20 by 60 terminal the origin's row may be 1 to 6 and
    // its column 1 to 21.
    int rows = std::min(size_.rows, kScreenRows);
    int columns = std::min(size_.columns, kScreenColumns);
    const WindowOrigin origin = shown_.origin;
    ASSERT_TRUE(origin.row >= 1 && origin.row + rows - 1 <= kScreenRows) << origin.row;
    ASSERT_TRUE(origin.column >= 1 && origin.column + columns - 1 <= kScreenColumns)
        << origin.column;
    if (!(origin == WindowOrigin{})) ++windowed;
    for (int row = 1; row <= size_.rows; ++row) {
      for (int column = 1; column <= size_.columns; ++column) {
        VtermScreen::Cell got = vt_.cell(row, column);
        // A terminal larger than the grid has a margin, which must be blank: at 30 by 100, rows 26
        // to 30 and columns 81 to 100.
        if (row > rows || column > columns) {
          ASSERT_EQ(got.glyph, U' ') << "outside the grid at " << row << "," << column;
          continue;
        }
        // Turns a terminal position into a grid position: with the origin at row 6, terminal row
        // 20 is grid row 25.
        const ScreenCell& want =
            frame.cells[cellIndex(origin.row + row - 1, origin.column + column - 1)];
        ASSERT_EQ(got.glyph, cp437::toUnicode(want.character))
            << "glyph at " << row << "," << column << " after flush " << flushes;
        // The attribute holds the foreground in its low four bits, the background in the next
        // three and blink in the top bit. 0x1F is 15 on 1, and 0xF4 is 4 on 7, blinking.
        ASSERT_EQ(got.foreground, want.attribute & 0x0F) << "at " << row << "," << column;
        ASSERT_EQ(got.background, (want.attribute >> 4) & 0x07) << "at " << row << "," << column;
        ASSERT_EQ(got.blink, (want.attribute & 0x80) != 0) << "at " << row << "," << column;
      }
    }
    ASSERT_EQ(vt_.cursorVisible(), frame.cursor != CursorShape::Hidden);
    // A hidden cursor may be left anywhere, so its place and shape are not compared.
    if (frame.cursor == CursorShape::Hidden) return;
    EXPECT_EQ(vt_.cursorRow(), frame.cursorRow - origin.row + 1);
    EXPECT_EQ(vt_.cursorColumn(), frame.cursorColumn - origin.column + 1);
    EXPECT_EQ(vt_.cursorShape(), frame.cursor == CursorShape::Underline ? 2 : 1);
  }

  std::size_t bytes = 0;
  // Counted before the comparison, so the first frame is reported as flush 1.
  int flushes = 0;
  int windowed = 0;  // frames shown through a window that had moved off the top left

 private:
  TerminalSize size_;
  VtermScreen vt_;
  ShownScreen shown_;
};

// The console is built from the display and the keyboard, so both are declared before it: members
// are made in order of declaration and destroyed in reverse.
struct Terminal {
  explicit Terminal(TerminalSize size) : display(size), console(display, keyboard) {}
  VtermDisplay display;
  FakeKeyboard keyboard;
  TextConsole console;
};

TEST(RendererVterm, MenuScreens) {
  // The exact size, one row too few, too small both ways, and larger than the grid.
  for (TerminalSize size :
       {TerminalSize{25, 80}, TerminalSize{24, 80}, TerminalSize{20, 60}, TerminalSize{30, 100}}) {
    SCOPED_TRACE(::testing::Message() << size.rows << "x" << size.columns);
    Terminal run(size);
    TextConsole& console = run.console;
    ProgramScreens screens(console);
    console.setColor(15, 1, 1);
    screens.menu();
    console.print("ENTER CHOICE :  ", PrintEnding::Stay);
    console.setCursorShape(CursorShape::Underline);
    console.present();
    console.writeCharacter('5');
    console.present();
    console.setCursorShape(CursorShape::Hidden);
    console.lineEnd();
    console.present();
    screens.menu();
    console.print("ENTER CHOICE :  ", PrintEnding::Stay);
    console.setCursorShape(CursorShape::HalfBlock);
    console.present();
    console.setCursorShape(CursorShape::Hidden);
    screens.notice();
    // Queued beforehand because printerError() runs to its end within the call, with no later
    // chance to supply the key.
    run.keyboard.arriving.push_back(KeyPress::character(' '));
    screens.printerError();
    screens.menu();
    console.present();
    console.clear();
    console.present();
    console.close();
    // A failed ASSERT inside the display leaves just expectShows(), so the test has to ask whether
    // one happened.
    if (::testing::Test::HasFatalFailure()) return;
    // Row 25 of the error screen and the prompt on row 24 cannot both be in view at once.
    EXPECT_EQ(run.display.windowed > 0, size.rows < kScreenRows) << run.display.windowed;
  }
}

// Random operation sequences over every code, colour, ending and cursor shape.
void randomRun(TerminalSize size, unsigned seed, int sequences) {
  int windowed = 0;
  // The fixed seed makes a failure repeatable with the same build; the seed, sequence and
  // operation in the message tell where to look.
  std::mt19937 rng(seed);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  auto randomText = [&](int longest, bool controls) {
    std::string text(pick(0, longest), ' ');
    for (char& c : text) {
      // Kinds 0 to 3 give any byte, 4 to 7 a letter, and 8 and 9 a blank, so about one character
      // in five is surely a blank. With controls set, kind 9 becomes a carriage return or line
      // feed instead.
      int kind = pick(0, 9);
      c = static_cast<char>(kind < 4 ? pick(0, 255) : kind < 8 ? pick('a', 'z') : ' ');
      if (controls && kind == 9) c = pick(0, 1) ? '\r' : '\n';
    }
    return text;
  };
  for (int sequence = 0; sequence < sequences; ++sequence) {
    Terminal run(size);
    TextConsole& console = run.console;
    if (pick(0, 1)) {
      console.setColor(15, 1, 1);
      console.clear();
    }
    int operations = pick(5, 40);
    for (int op = 0; op < operations; ++op) {
      // Printing has three of the twelve numbers, and 10 and 11 do nothing. Clearing and switching
      // the function-key line are thinned out further below, so that text has time to build up.
      switch (pick(0, 11)) {
        case 0:
        case 1:
        case 2:
          // One text in four may be up to 200 characters long, enough to wrap over more than two
          // rows.
          console.print(randomText(pick(0, 3) ? 20 : 200, false),
                        static_cast<PrintEnding>(pick(0, 2)));
          break;
        case 3:
          console.setColor(pick(0, 1) ? std::optional<int>(pick(0, 31)) : std::nullopt,
                           pick(0, 31) > 8 ? std::optional<int>(pick(0, 15)) : std::nullopt);
          break;
        case 4:
          try {
            // Both ranges reach one step past the 25 by 80 grid at each end. A refused position is
            // part of the run: the failure is swallowed and the sequence goes on with the console
            // as it then is.
            console.locate(pick(0, 3) ? std::optional<int>(pick(0, 26)) : std::nullopt,
                           pick(0, 3) ? std::optional<int>(pick(0, 81)) : std::nullopt);
          } catch (const Failure&) {
          }
          break;
        case 5:
          if (pick(0, 2) == 0) console.clear();
          break;
        case 6:
          if (pick(0, 2) == 0) console.setFunctionKeyLine(!console.functionKeyLineShown());
          break;
        case 7:
          console.writePlain(randomText(30, true));
          break;
        case 8:
          // Up to 30 line ends, more than the grid has rows, so everything on it can scroll away.
          for (int i = pick(1, 30); i > 0; --i) console.lineEnd();
          break;
        case 9:
          console.setCursorShape(static_cast<CursorShape>(pick(0, 2)));
          break;
        default:
          break;
      }
      // Presenting after about one operation in three lets several changes gather in one frame.
      if (pick(0, 2) == 0) {
        console.present();
        if (::testing::Test::HasFatalFailure()) {
          ADD_FAILURE() << "seed " << seed << " sequence " << sequence << " op " << op;
          return;
        }
      }
    }
    // The state left by closing is checked as well, including changes not yet presented.
    console.close();
    if (::testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "seed " << seed << " sequence " << sequence << " at close";
      return;
    }
    windowed += run.display.windowed;
  }
  // A run on a small terminal that never moved its window would test little of it.
  EXPECT_EQ(windowed > 0, size.rows < kScreenRows || size.columns < kScreenColumns) << windowed;
}

struct RandomRunCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  TerminalSize size;
  unsigned seed;
  int sequences;
};

class RandomSequences : public ::testing::TestWithParam<RandomRunCase> {};

TEST_P(RandomSequences, ShowTheModelOnTheTerminal) {
  randomRun(GetParam().size, GetParam().seed, GetParam().sequences);
}

// ShortWide needs a moving window for the rows while it has a blank margin on the right, so both
// are tested in one run.
INSTANTIATE_TEST_SUITE_P(RendererVterm, RandomSequences,
                         ::testing::Values(RandomRunCase{"Exact", {25, 80}, 1, 2000},
                                           RandomRunCase{"Smaller", {20, 60}, 2, 500},
                                           RandomRunCase{"Shorter", {24, 80}, 5, 500},
                                           RandomRunCase{"Larger", {30, 100}, 3, 500},
                                           RandomRunCase{"ShortWide", {24, 90}, 4, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RendererVterm, ResizeRepaintsInFull) {
  Terminal run({20, 60});
  TextConsole& console = run.console;
  console.setColor(15, 1, 1);
  ProgramScreens(console).menu();
  console.present();
  // Nothing is drawn between this and the next present(), so the newly visible rows and columns
  // cannot come from changed cells; they need the full repaint that resize() asks for.
  run.display.resize({25, 80});
  console.present();
  run.display.resize({30, 100});
  console.setColor(14, 7);
  console.print("after growing", PrintEnding::LineEnd);
  console.present();
}

}  // namespace
}  // namespace quill::testing
