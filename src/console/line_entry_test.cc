/*
 * Drives prompted line entry and key polling through a fake display and keyboard, and checks both
 * the frames sent to the display and the console's own cell model. Most entry tests script their
 * keys in batches: inputLine presents the screen when it runs out of keys, and the wait then hands
 * over the next batch, so frame n shows the screen after the first n batches. Keys queued before
 * the call need no wait and give a single frame, taken before the first key is applied. The
 * polling tests build their own console and press keys directly, since pollKey does not wait.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "console/text_console.h"
#include "support/fake_terminal.h"

namespace quill {
namespace {

using testing::FakeDisplay;
using testing::FakeKeyboard;

// Sixteen characters long, so an entry prompted at column 1 begins at column 17 and 64 typed
// characters fill the rest of the row. The cursor columns expected below rest on this length.
constexpr std::string_view kPrompt = "ENTER CHOICE :  ";

KeyPress ch(int code) { return KeyPress::character(static_cast<std::uint8_t>(code)); }
KeyPress ext(int scan) { return KeyPress::extended(static_cast<std::uint8_t>(scan)); }

// Makes one character press per byte, so "\r" and control codes can stand inside the text.
// Extended keys have to be built with ext().
std::vector<KeyPress> typed(std::string_view text) {
  std::vector<KeyPress> keys;
  for (char c : text) keys.push_back(ch(static_cast<std::uint8_t>(c)));
  return keys;
}

// A keyboard where the user types while the program waits: each wait hands over the next batch.
class StepKeyboard : public FakeKeyboard {
 public:
  void waitForInput() override {
    ++waits;
    // With no key to read, inputLine would go round its wait loop for ever, so a script that is
    // too short ends in an exception instead of a hang.
    if (later.empty()) throw std::runtime_error("waiting for a key that was never typed");
    keys.insert(keys.end(), later.front().begin(), later.front().end());
    later.erase(later.begin());
  }
  // Queues the keys of one wait. A batch is echoed into a single frame, so a test starts a new
  // batch wherever it needs to look at the screen in between.
  void then(std::vector<KeyPress> batch) { later.push_back(std::move(batch)); }

  std::vector<std::vector<KeyPress>> later;
};

// Thrown by the break handlers of the tests, standing for the end of the program.
struct ProgramEnded {};

class LineEntry : public ::testing::Test {
 protected:
  std::string input() {
    // If this handler runs, FAIL() records the failure and returns, and inputLine then throws
    // std::logic_error, so the test does not carry on with a false result.
    return console.inputLine(kPrompt, [] { FAIL() << "unexpected break"; });
  }
  std::string rowOf(const Frame& frame, int row, int from = 1, int to = kScreenColumns) const {
    std::string text;
    for (int c = from; c <= to; ++c)
      text += static_cast<char>(frame.cells[cellIndex(row, c)].character);
    return text;
  }
  // Reads the console's model, which can be ahead of the last frame: the line end after Enter is
  // in the model but has not been presented when inputLine returns.
  std::string modelRow(int row) const {
    std::string text;
    for (int c = 1; c <= kScreenColumns; ++c)
      text += static_cast<char>(console.cell(row, c).character);
    return text;
  }
  static std::string padded(std::string_view text) {
    std::string row(text);
    row.resize(kScreenColumns, ' ');
    return row;
  }

  FakeDisplay display;
  StepKeyboard keyboard;
  // Declared after the display and the keyboard because it is built from references to them, and
  // members are constructed in order of declaration.
  TextConsole console{display, keyboard};
};

// The digits take columns 17 and 18, so the cursor waits at 19. Enter on row 24 then scrolls rows
// 1-24, which carries "top" from row 2 to row 1 and the finished entry to row 23.
TEST_F(LineEntry, PromptThenTypedTextThenLineEndScrolls) {
  console.moveCursor(2, 1);
  console.print("top", PrintEnding::Stay);
  console.moveCursor(24, 1);
  keyboard.then(typed("12"));
  keyboard.then(typed("\r"));

  EXPECT_EQ(input(), "12");

  // One frame per wait: the prompt alone, then both digits shown together.
  ASSERT_EQ(display.frames.size(), 2u);
  EXPECT_EQ(rowOf(display.frames[0], 24), padded(kPrompt));
  EXPECT_EQ(display.frames[0].cursorColumn, 17);
  EXPECT_EQ(rowOf(display.frames[1], 24), padded("ENTER CHOICE :  12"));
  EXPECT_EQ(display.frames[1].cursorRow, 24);
  EXPECT_EQ(display.frames[1].cursorColumn, 19);
  EXPECT_EQ(modelRow(1), padded("top"));
  EXPECT_EQ(modelRow(23), padded("ENTER CHOICE :  12"));
  EXPECT_EQ(console.row(), 24);
  EXPECT_EQ(console.column(), 1);
}

TEST_F(LineEntry, KeysTypedAheadAreTakenOnlyOnceThePromptIsShown) {
  console.moveCursor(24, 1);
  // The whole script is waiting before the call, so the one frame is the one inputLine presents
  // before it applies its first key. It must hold the prompt without the digits.
  keyboard.type("12\r");
  EXPECT_EQ(input(), "12");
  ASSERT_EQ(display.frames.size(), 1u);
  EXPECT_EQ(rowOf(display.frames[0], 24), padded(kPrompt));
  EXPECT_EQ(display.frames[0].cursor, CursorShape::Hidden) << "no wait, so no cursor";
}

// Each refused key rings once, behind the echo of the keys before it and ahead of the ones after.
TEST_F(LineEntry, OneBellPerRefusedKeyInItsPlace) {
  console.moveCursor(24, 1);
  keyboard.then({ch(7), ch('a'), ext(72), ch(7), ch('b')});
  keyboard.then(typed("\r"));
  EXPECT_EQ(input(), "ab");
  ASSERT_EQ(display.bellsRung.size(), 3u);
  // The entry's text at each bell: nothing at the first, then "a" for both later ones, because 'b'
  // is typed after the last refused key.
  const std::string typedBefore[] = {"", "a", "a"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& [framesBefore, model] = display.bellsRung[i];
    // The count stays at 1, the frame of the first wait, because a bell passes the current model
    // to the display without presenting a frame.
    EXPECT_EQ(framesBefore, 1u) << "bell " << i << " waited for a frame of its own";
    EXPECT_EQ(rowOf(model, 24), padded(std::string(kPrompt) + typedBefore[i])) << "bell " << i;
  }
  EXPECT_EQ(rowOf(display.frames[1], 24), padded("ENTER CHOICE :  ab"));
}

TEST_F(LineEntry, PromptFillingTheRowStartsTheEntryOnTheNextRow) {
  // Sixteen characters from column 65 end at column 80 and leave a wrap pending. inputLine
  // completes that wrap before it notes where the entry starts, so "5" lands at row 11, column 1,
  // and Enter moves on to row 12.
  console.moveCursor(10, 65);
  keyboard.type("5\r");
  EXPECT_EQ(input(), "5");
  EXPECT_EQ(modelRow(10).substr(64), kPrompt);
  EXPECT_EQ(modelRow(11), padded("5"));
  EXPECT_EQ(console.row(), 12);
}

TEST_F(LineEntry, LongLineWrapsScrollsAndEditsAcrossTheWrap) {
  console.moveCursor(23, 1);
  console.print("above", PrintEnding::Stay);
  console.moveCursor(24, 1);
  std::string text;
  for (int i = 0; i < 66; ++i) text += static_cast<char>('A' + i % 26);
  keyboard.then(typed(text));
  // Leaves 64 characters, which end exactly at column 80. The edit position is then at the end of
  // a full row, so the cursor is a pending wrap, shown in column 80.
  keyboard.then({ch(8), ch(8)});
  // Leaves 63 characters, so the cursor now really stands on column 80. The frame shows the same
  // place as before, and only the blanked cell tells the two states apart.
  keyboard.then({ch(8)});
  keyboard.then({ch('x')});
  keyboard.then(typed("yz"));
  // From position 66 back to 64, the 'y'. This is not the end of the line, so the cursor goes to
  // column 1 of row 24 rather than to a pending wrap on row 23.
  keyboard.then({ext(75), ext(75)});
  keyboard.then({ext(75)});
  // The move to the start comes before the switch to insert mode, because that move ends insert
  // mode, as the cursor shape test shows.
  keyboard.then({ext(71), ext(82), ch('>')});
  keyboard.then(typed("\r"));

  EXPECT_EQ(input(), ">" + text.substr(0, 63) + "xyz");

  const auto& f = display.frames;
  // Nine batches mean nine waits, so f[k] is the screen after the first k batches. The final "\r"
  // shows in the model but in no frame.
  ASSERT_EQ(f.size(), 9u);
  // 16 + 66 characters: the 65th wraps from row 24 and the screen scrolls by one.
  EXPECT_EQ(rowOf(f[1], 22), padded("above"));
  EXPECT_EQ(rowOf(f[1], 23), std::string(kPrompt) + text.substr(0, 64));
  EXPECT_EQ(rowOf(f[1], 24), padded(text.substr(64)));
  EXPECT_EQ(f[1].cursorRow, 24);
  EXPECT_EQ(f[1].cursorColumn, 3);
  // Backspace back over the wrap: the cursor stands at column 80 of the row above.
  EXPECT_EQ(rowOf(f[2], 24), padded(""));
  EXPECT_EQ(f[2].cursorRow, 23);
  EXPECT_EQ(f[2].cursorColumn, 80);
  EXPECT_EQ(rowOf(f[3], 23, 80, 80), " ");
  EXPECT_EQ(f[3].cursorRow, 23);
  EXPECT_EQ(f[3].cursorColumn, 80);
  EXPECT_EQ(rowOf(f[4], 23, 80, 80), "x");
  EXPECT_EQ(rowOf(f[5], 24), padded("yz"));
  // Left over the wrap: column 1 of row 24, then column 80 of row 23.
  EXPECT_EQ(f[6].cursorRow, 24);
  EXPECT_EQ(f[6].cursorColumn, 1);
  EXPECT_EQ(f[7].cursorRow, 23);
  EXPECT_EQ(f[7].cursorColumn, 80);
  // Inserting at the start moves the whole line right, across the row end.
  EXPECT_EQ(rowOf(f[8], 23), std::string(kPrompt) + ">" + text.substr(0, 63));
  EXPECT_EQ(rowOf(f[8], 24), padded("xyz"));
  EXPECT_EQ(f[8].cursorRow, 23);
  EXPECT_EQ(f[8].cursorColumn, 18);
  EXPECT_EQ(f[8].cursor, CursorShape::HalfBlock);
  // Enter ends the line after its last character, however far back the cursor stood.
  EXPECT_EQ(console.row(), 24);
  EXPECT_EQ(console.column(), 1);
  // The line end on row 24 scrolled once more, so both rows of the entry stand one row higher than
  // in the last frame.
  EXPECT_EQ(modelRow(22), std::string(kPrompt) + ">" + text.substr(0, 63));
  EXPECT_EQ(modelRow(23), padded("xyz"));
}

// Sixteen prompt characters and 64 digits fill row 10 exactly. The line end replaces the pending
// wrap; if the wrap were carried out first, the cursor would finish on row 12 instead of row 11.
TEST_F(LineEntry, LineEndingAtColumn80EndsWithOneLineEnd) {
  console.moveCursor(10, 1);
  keyboard.then(typed(std::string(64, '7')));
  keyboard.then(typed("\r"));
  EXPECT_EQ(input(), std::string(64, '7'));
  // Shown at column 80 while the wrap is pending; the line end then goes to the next row.
  EXPECT_EQ(display.frames[1].cursorRow, 10);
  EXPECT_EQ(display.frames[1].cursorColumn, 80);
  EXPECT_EQ(console.row(), 11);
  EXPECT_EQ(console.column(), 1);
}

TEST_F(LineEntry, RedoFromStartAndAskAgain) {
  console.moveCursor(24, 1);
  // Holds three entries. The first two are turned down, one for its comma and one for the text
  // after the closing quote, and only "7" is a single item.
  keyboard.type("1,2\r\"a\" b\r7\r");

  EXPECT_EQ(input(), "7");

  // Each refused line takes three rows: the line itself, a blank one from the second line end, and
  // the message. Two refusals, the accepted line and the empty row under it make eight rows, 17 to
  // 24.
  std::vector<std::string> want = {
      padded("ENTER CHOICE :  1,2"),     padded(""), padded("Redo from start"),
      padded("ENTER CHOICE :  \"a\" b"), padded(""), padded("Redo from start"),
      padded("ENTER CHOICE :  7"),       padded("")};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(modelRow(17 + i), want[i]) << "row " << 17 + i;
  EXPECT_EQ(console.row(), 24);
  EXPECT_EQ(console.column(), 1);
}

TEST_F(LineEntry, EscErasesTheTypedTextFromTheScreen) {
  console.moveCursor(5, 1);
  // The literal is split because a hex escape takes every hex digit that follows it, and b, c and
  // d are hex digits.
  keyboard.then(
      typed("a\x01"
            "bcd"));
  keyboard.then({ch(27)});
  keyboard.then({ch(7), ch('9'), ch('\r')});

  EXPECT_EQ(input(), "9");
  // Control codes are shown as their glyphs.
  EXPECT_EQ(rowOf(display.frames[1], 5), padded("ENTER CHOICE :  a\x01"
                                                "bcd"));
  // The line is now empty but five characters were on the screen, so the redraw has to write
  // blanks over them and bring the cursor back to column 17.
  EXPECT_EQ(rowOf(display.frames[2], 5), padded(kPrompt));
  EXPECT_EQ(display.frames[2].cursorColumn, 17);
  EXPECT_EQ(modelRow(5), padded("ENTER CHOICE :  9"));
  EXPECT_EQ(display.bells, 1);
}

TEST_F(LineEntry, CursorShapeFollowsInsertModeWhileWaiting) {
  console.moveCursor(24, 1);
  keyboard.then({ext(82)});
  keyboard.then({ch('a')});
  keyboard.then({ch(18)});
  keyboard.then({ext(82)});
  keyboard.then({ext(71)});
  keyboard.then({ext(82)});
  keyboard.then(typed("\r"));

  input();
  // One shape per wait. Typing 'a' keeps insert mode, while ch(18) and ext(71) each end it, so
  // ext(82) is pressed again after both to switch it back on.
  std::vector<CursorShape> want = {CursorShape::Underline, CursorShape::HalfBlock,
                                   CursorShape::HalfBlock, CursorShape::Underline,
                                   CursorShape::HalfBlock, CursorShape::Underline,
                                   CursorShape::HalfBlock};
  ASSERT_EQ(display.frames.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(display.frames[i].cursor, want[i]) << i;
  // Hidden again once the key has arrived, and each entry starts in overwrite mode.
  console.present();
  EXPECT_EQ(display.last().cursor, CursorShape::Hidden);
  keyboard.then(typed("\r"));
  input();
  // Index want.size() is the frame from the explicit present() above, so the second entry's first
  // wait is one further on.
  EXPECT_EQ(display.frames[want.size() + 1].cursor, CursorShape::Underline);
}

TEST_F(LineEntry, CtrlTSwitchesTheFunctionKeyLine) {
  console.moveCursor(24, 1);
  // The switch key acts in the middle of the entry and leaves no character in the line: the result
  // is empty here and "4" below.
  keyboard.type("\x14\r");
  EXPECT_EQ(input(), "");
  EXPECT_TRUE(console.functionKeyLineShown());
  EXPECT_EQ(modelRow(25), padded("1       2       3       4       5       6       7       8       9"
                                 "       10"));
  keyboard.type("4\x14\r");
  EXPECT_EQ(input(), "4");
  EXPECT_FALSE(console.functionKeyLineShown());
  EXPECT_EQ(modelRow(25), padded(""));
}

TEST_F(LineEntry, BreakLeavesTheCursorAfterTheTextAndDropsWaitingKeys) {
  // Both forms of break must act alike. The screen is cleared for each, so the second round starts
  // from the same state.
  for (KeyPress breakKey : {ch(3), KeyPress::breakKey()}) {
    console.clear();
    console.moveCursor(24, 1);
    // ext(71) puts the cursor back at column 17 before the break, so column 19 in the handler
    // proves that inputLine moved to the end of the text. The '9' and the Enter behind the break
    // must be gone by then.
    keyboard.then({ch('1'), ch('2'), ext(71), ch(18), breakKey, ch('9'), ch('\r')});
    int row = 0, column = 0;
    // A value the handler cannot find by chance, so the check for 0 fails if the handler did not
    // run.
    std::size_t waiting = 99;
    EXPECT_THROW(console.inputLine(kPrompt,
                                   [&] {
                                     row = console.row();
                                     column = console.column();
                                     waiting = keyboard.keys.size();
                                     console.writePlain("*Break*");
                                     throw ProgramEnded{};
                                   }),
                 ProgramEnded);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(column, 19);
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(modelRow(24), padded("ENTER CHOICE :  12*Break*"));
  }
}

TEST_F(LineEntry, BreakHandlerThatReturnsIsAnError) {
  keyboard.type("\x03");
  EXPECT_THROW(console.inputLine(kPrompt, [] {}), std::logic_error);
}

TEST(PollKey, NothingWaitingReturnsEmptyAtOnceAndChangesNothing) {
  FakeDisplay display;
  FakeKeyboard keyboard;
  TextConsole console(display, keyboard);
  console.moveCursor(7, 12);
  EXPECT_EQ(console.pollKey(), "");
  EXPECT_EQ(keyboard.waits, 0);
  EXPECT_EQ(display.last().cells, console.cells());
  EXPECT_EQ(display.last().cursor, CursorShape::Hidden);
  EXPECT_EQ(console.row(), 7);
  EXPECT_EQ(console.column(), 12);
}

// A key typed while the printer was tried ends the wait at once, but only after the screen it
// ends has reached the terminal.
TEST(PollKey, TheScreenIsShownBeforeAKeyAlreadyWaitingIsTaken) {
  FakeDisplay display;
  FakeKeyboard keyboard;
  TextConsole console(display, keyboard);
  keyboard.type("5");
  console.print("Press any key to continue....", PrintEnding::Stay);
  EXPECT_EQ(console.pollKey(), "5");
  ASSERT_EQ(display.frames.size(), 1u);
  EXPECT_EQ(display.rowText(1).substr(0, 29), "Press any key to continue....");
}

// An extended key gives two bytes, a zero and the scan code, so ext(3) stays distinct from ch(3).
// A glyph and a character with the same code give the same single byte.
TEST(PollKey, GivesTheKeyCodes) {
  struct Case {
    KeyPress key;
    std::string bytes;
  };
  const Case cases[] = {
      {ch(13), "\r"},
      {ch(27), "\x1b"},
      {ch(3), "\x03"},
      {ch(255), "\xff"},
      {KeyPress::glyph(3), "\x03"},
      {ext(59), std::string{'\0', 59}},
      {ext(72), std::string{'\0', 72}},
      {ext(81), std::string{'\0', 81}},
      {ext(3), std::string{'\0', 3}},
      {KeyPress::breakKey(), ""},
      {ext(76), ""},
  };
  for (const Case& c : cases) {
    FakeDisplay display;
    FakeKeyboard keyboard;
    TextConsole console(display, keyboard);
    keyboard.press(c.key);
    EXPECT_EQ(console.pollKey(), c.bytes) << int{c.key.code};
    // Holds for the dropped keys as well: pollKey takes them off the queue and returns empty once
    // nothing is left.
    EXPECT_TRUE(keyboard.keys.empty());
  }
}

TEST(PollKey, KeysTypedEarlierWaitInOrderPastDroppedOnes) {
  FakeDisplay display;
  FakeKeyboard keyboard;
  TextConsole console(display, keyboard);
  keyboard.press(KeyPress::breakKey());
  keyboard.press(ext(76));
  keyboard.press(ch('a'));
  keyboard.press(ext(200));
  keyboard.press(ext(83));
  keyboard.press(ch('b'));
  // One call passes over the break and the unrecognised ext(76) to reach 'a'. The next call skips
  // ext(200) in the same way.
  EXPECT_EQ(console.pollKey(), "a");
  EXPECT_EQ(console.pollKey(), std::string({'\0', 83}));
  EXPECT_EQ(console.pollKey(), "b");
  EXPECT_EQ(console.pollKey(), "");
}

TEST(WaitForKey, PresentsThenWaitsAndLeavesTheKey) {
  FakeDisplay display;
  FakeKeyboard keyboard;
  TextConsole console(display, keyboard);
  console.print("Printer error", PrintEnding::Stay);
  keyboard.type("q");
  console.waitForKey();
  ASSERT_EQ(display.frames.size(), 1u);
  EXPECT_EQ(display.rowText(1).substr(0, 13), "Printer error");
  EXPECT_EQ(keyboard.waits, 1);
  // The key is still there after waitForKey, which presents and waits but reads nothing.
  EXPECT_EQ(console.pollKey(), "q");
  keyboard.type("xy");
  console.discardKeys();
  EXPECT_EQ(console.pollKey(), "");
}

}  // namespace
}  // namespace quill
