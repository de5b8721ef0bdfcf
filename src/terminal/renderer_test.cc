#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quill {
namespace {

constexpr std::uint8_t kWhiteOnBlue = 0x1F;

Frame blankFrame(std::uint8_t attribute = kWhiteOnBlue) {
  Frame frame;
  frame.cells.fill(ScreenCell{' ', attribute});
  return frame;
}

void write(Frame& frame, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (char c : text) {
    frame.cells[cellIndex(row, column++)] = ScreenCell{static_cast<std::uint8_t>(c), attribute};
  }
}

std::string render(ShownScreen& shown, const Frame& next, TerminalSize size = {}) {
  std::string out;
  renderFrame(shown, next, size, out);
  return out;
}

// A terminal known to show a blank blue screen, the cursor hidden at row 10, column 20.
ShownScreen blueScreen() {
  ShownScreen shown;
  render(shown, blankFrame());
  Frame at = blankFrame();
  at.cursor = CursorShape::Underline;
  at.cursorRow = 10;
  at.cursorColumn = 20;
  render(shown, at);
  at.cursor = CursorShape::Hidden;
  render(shown, at);
  return shown;
}

TEST(Renderer, FullPaintOfAnUnknownTerminal) {
  ShownScreen shown;
  Frame frame = blankFrame();
  write(frame, 1, 1, "Hi", 0x1E);
  write(frame, 2, 3, "\xC9\xCD", 0xF4);
  EXPECT_EQ(render(shown, frame),
            "\x1b[?25l\x1b[1;24r\x1b[0;97;44m\x1b[2J\x1b[93mHi\n\x1b[5;31;47m╔═");
  EXPECT_TRUE(shown.known);
  EXPECT_EQ(render(shown, frame), "") << "nothing changed, nothing sent";
}

TEST(Renderer, FullPaintErasesInTheCommonestBackground) {
  ShownScreen shown;
  Frame frame = blankFrame(0x07);
  for (int row = 1; row <= 20; ++row) write(frame, row, 1, std::string(80, ' '), 0x40);
  std::string out = render(shown, frame, {24, 80});
  EXPECT_EQ(out.substr(0, 19), "\x1b[?25l\x1b[r\x1b[0;30;41m") << "a 24-row terminal scrolls whole";
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
}

TEST(Renderer, OneCellChanges) {
  struct Case {
    int row, column;
    std::uint8_t character, attribute;
    std::string_view bytes;
  } cases[] = {
      {10, 20, '5', kWhiteOnBlue, "5"},             // at the cursor: the glyph alone
      {10, 21, '5', kWhiteOnBlue, " 5"},            // one cell on: rewriting is cheapest
      {10, 26, '5', kWhiteOnBlue, "\x1b[6C5"},      // further on: CUF
      {10, 17, '5', kWhiteOnBlue, "\b\b\b5"},       // a little back: BS
      {11, 1, '5', kWhiteOnBlue, "\n\r5"},          // next row, column 1
      {12, 20, '5', kWhiteOnBlue, "\n\n5"},         // same column, two rows down
      {9, 20, '5', kWhiteOnBlue, "\x1bM5"},         // one row up
      {3, 70, '5', kWhiteOnBlue, "\x1b[3;70H5"},    // far away: CUP
      {10, 20, 0xC9, kWhiteOnBlue, "╔"},            // code page 437 glyph as UTF-8
      {10, 20, '5', 0x1C, "\x1b[91m5"},             // foreground only
      {10, 20, '5', 0x7F, "\x1b[47m5"},             // background only
      {10, 20, '5', 0x9F, "\x1b[5m5"},              // blink only
      {10, 20, '5', 0x04, "\x1b[31;40m5"},          // both colours
      {10, 20, 0, kWhiteOnBlue, ""},                // code 0 shows as the blank already there
      {10, 20, 255, kWhiteOnBlue, ""},              // so does 255
      {25, 80, 'x', kWhiteOnBlue, "\x1b[25;80Hx"},  // the last cell, absolutely
  };
  for (const Case& c : cases) {
    ShownScreen shown = blueScreen();
    Frame frame = blankFrame();
    frame.cells[cellIndex(c.row, c.column)] = ScreenCell{c.character, c.attribute};
    EXPECT_EQ(render(shown, frame), c.bytes) << c.row << "," << c.column;
  }
}

TEST(Renderer, BlinkOffAndTheCursorAfterTheLastColumn) {
  ShownScreen shown = blueScreen();
  Frame frame = blankFrame();
  write(frame, 5, 79, "ab", 0x9F);
  EXPECT_EQ(render(shown, frame), "\x1b[5;79H\x1b[5mab");
  // Autowrap is off: after column 80 the cursor stays there.
  write(frame, 5, 80, "c", kWhiteOnBlue);
  EXPECT_EQ(render(shown, frame), "\x1b[25mc");
}

TEST(Renderer, CursorShapes) {
  ShownScreen shown = blueScreen();
  Frame frame = blankFrame();
  frame.cursorRow = 24;
  frame.cursorColumn = 17;
  frame.cursor = CursorShape::Underline;
  EXPECT_EQ(render(shown, frame), "\x1b[24;17H\x1b[?25h") << "DECSCUSR 4 was sent before";
  frame.cursor = CursorShape::HalfBlock;
  EXPECT_EQ(render(shown, frame), "\x1b[2 q");
  frame.cursor = CursorShape::Hidden;
  EXPECT_EQ(render(shown, frame), "\x1b[?25l");
  // The end: whole-terminal scrolling again (which homes the cursor), the terminal's own shape.
  frame.cursor = CursorShape::Default;
  EXPECT_EQ(render(shown, frame), "\x1b[r\x1b[24;17H\x1b[0 q\x1b[?25h");
}

TEST(Renderer, ShiftedScreensBecomeRegionScrolls) {
  Frame before = blankFrame();
  for (int row = 1; row <= 25; ++row) write(before, row, 1, "row " + std::to_string(row), 0x1F);
  ShownScreen base;
  render(base, before);

  Frame up = blankFrame();
  for (int row = 1; row <= 23; ++row) write(up, row, 1, "row " + std::to_string(row + 1), 0x1F);
  write(up, 25, 1, "row 25", 0x1F);
  ShownScreen shown = base;
  // From row 25 (outside the region) up one row, then one LF at the bottom of rows 1-24.
  EXPECT_EQ(render(shown, up), "\x1bM\n");

  Frame down = blankFrame();
  for (int row = 3; row <= 24; ++row) write(down, row, 1, "row " + std::to_string(row - 2), 0x1F);
  write(down, 25, 1, "row 25", 0x1F);
  write(down, 1, 1, "new", 0x1F);
  shown = base;
  EXPECT_EQ(render(shown, down), "\x1b[H\x1bM\x1bMnew");

  // The scroll region is restored by the last frame and set again when next needed.
  Frame end = before;
  end.cursor = CursorShape::Default;
  shown = base;
  render(shown, end);
  EXPECT_EQ(render(shown, up), "\x1b[?25l\x1b[1;24r\x1b[24H\n");
}

TEST(Renderer, ErasesRunsOfBlanks) {
  Frame text = blankFrame();
  write(text, 3, 1, std::string(80, 'x'), kWhiteOnBlue);
  ShownScreen base;
  render(base, text);

  Frame tail = text;
  write(tail, 3, 11, std::string(70, ' '), kWhiteOnBlue);
  ShownScreen shown = base;
  EXPECT_EQ(render(shown, tail), "\x1b[11G\x1b[K");

  Frame middle = text;
  write(middle, 3, 11, std::string(30, ' '), kWhiteOnBlue);
  shown = base;
  EXPECT_EQ(render(shown, middle), "\x1b[11G\x1b[30X");

  Frame blank = blankFrame();
  shown = base;
  EXPECT_EQ(render(shown, blank), "\r\x1b[K");

  // Blanks that blink cannot be made by erasing on every terminal: they are written.
  Frame blinking = text;
  write(blinking, 3, 75, std::string(6, ' '), 0x9F);
  shown = base;
  EXPECT_EQ(render(shown, blinking), "\x1b[5D\x1b[5m      ");
}

TEST(Renderer, AFullEraseWhenMostOfTheScreenGoes) {
  Frame text = blankFrame();
  for (int row = 1; row <= 25; ++row) write(text, row, 1, std::string(80, 'x'), kWhiteOnBlue);
  ShownScreen shown;
  render(shown, text);
  Frame notice = blankFrame();
  write(notice, 7, 21, "You must", 0xF4);
  EXPECT_EQ(render(shown, notice), "\x1b[2J\x1b[7;21H\x1b[5;31;47mYou must");
}

// The two screens whose placement matters most: the menu waiting at its prompt on row 24, and
// the printer error screen with its only instruction on row 25 and the cursor hidden.
Frame menuWaiting() {
  Frame frame = blankFrame();
  for (int row = 1; row <= 23; ++row) write(frame, row, 6, std::string(70, '-'), kWhiteOnBlue);
  write(frame, 24, 1, "ENTER CHOICE :", kWhiteOnBlue);
  frame.cursorRow = 24;
  frame.cursorColumn = 17;
  frame.cursor = CursorShape::Underline;
  return frame;
}

Frame errorScreen() {
  Frame frame = blankFrame();
  write(frame, 6, 12, std::string(57, 'A'), 0xF4);
  write(frame, 8, 14, std::string(52, 'C'), kWhiteOnBlue);
  write(frame, 9, 34, std::string(11, 'i'), kWhiteOnBlue);
  write(frame, 25, 1, "Press any key to continue....", kWhiteOnBlue);
  frame.cursorRow = 24;
  frame.cursorColumn = 1;
  return frame;
}

TEST(Renderer, WindowPlacement) {
  Frame farRight = blankFrame();
  write(farRight, 3, 1, "x", kWhiteOnBlue);
  farRight.cursorRow = 3;
  farRight.cursorColumn = 75;
  farRight.cursor = CursorShape::Underline;
  Frame farRightHidden = farRight;
  farRightHidden.cursor = CursorShape::Hidden;
  struct Case {
    const char* what;
    Frame frame;
    TerminalSize size;
    WindowOrigin current, want;
  } cases[] = {
      {"menu, 80x24", menuWaiting(), {24, 80}, {1, 1}, {1, 1}},
      {"error screen, 80x24: its instruction in view", errorScreen(), {24, 80}, {1, 1}, {2, 1}},
      {"menu again, 80x24: back to the top", menuWaiting(), {24, 80}, {2, 1}, {1, 1}},
      {"menu, 60x20: the cursor's row in view", menuWaiting(), {20, 60}, {1, 1}, {5, 1}},
      {"error screen, 60x20: ties go top left", errorScreen(), {20, 60}, {3, 30}, {6, 1}},
      {"error screen, 60x20: a window as good stays", errorScreen(), {20, 60}, {6, 9}, {6, 9}},
      {"cursor off the right", farRight, {20, 60}, {1, 1}, {1, 16}},
      {"cursor hidden again: the text wins", farRightHidden, {20, 60}, {1, 16}, {1, 1}},
      {"nothing to show: it stays", blankFrame(), {10, 20}, {5, 7}, {5, 7}},
      {"error screen, 100x30", errorScreen(), {30, 100}, {3, 3}, {1, 1}},
      {"error screen, 80x25", errorScreen(), {25, 80}, {1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    WindowOrigin got = placeWindow(c.frame, c.size, c.current);
    EXPECT_EQ(got.row, c.want.row) << c.what;
    EXPECT_EQ(got.column, c.want.column) << c.what;
  }
}

// On 80 x 24 the error screen is shown from row 2: terminal row 24 holds row 25, which stays out
// of the scroll region, rows 1-23 of the terminal hold rows 2-24 and scroll.
TEST(Renderer, AWindowShowsItsPartWithRow25OutsideTheScrollRegion) {
  ShownScreen shown;
  std::string out = render(shown, errorScreen(), {24, 80});
  EXPECT_EQ(shown.origin, (WindowOrigin{2, 1}));
  EXPECT_EQ(out.substr(0, 13), "\x1b[?25l\x1b[1;23r") << "region above the window's row 25";
  EXPECT_NE(out.find("\x1b[5;12H"), std::string::npos) << "row 6 drawn on terminal row 5";
  EXPECT_NE(out.find("\x1b[24HPress any key"), std::string::npos);

  // Row 25 of the grid stays put when rows 2-24 move up: a scroll at the region's bottom.
  Frame up = errorScreen();
  for (int row = 1; row <= 23; ++row) {
    std::copy(&up.cells[cellIndex(row + 1, 1)], &up.cells[cellIndex(row + 2, 1)],
              &up.cells[cellIndex(row, 1)]);
  }
  write(up, 24, 1, std::string(80, ' '), kWhiteOnBlue);
  write(up, 25, 40, "x", kWhiteOnBlue);  // keeps row 25 the reason the window sits low
  std::string scroll = render(shown, up, {24, 80});
  EXPECT_EQ(shown.origin, (WindowOrigin{2, 1}));
  // From the end of row 25's text, up onto terminal row 23, the region's bottom, and one LF.
  EXPECT_EQ(scroll.substr(0, 3), "\x1bM\n");

  // Another size means unknown contents: all is painted again, from the top left.
  std::string again = render(shown, up, {25, 80});
  EXPECT_EQ(shown.origin, (WindowOrigin{1, 1}));
  EXPECT_EQ(again.substr(0, 13), "\x1b[?25l\x1b[1;24r");
}

}  // namespace
}  // namespace quill
