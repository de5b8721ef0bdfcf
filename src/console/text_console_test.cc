/*
 * Checks where printed text lands in the console's 80 x 25 cell model, in which colours, and what
 * scrolls. The tests set a cursor position, write through one of the console's output calls, and
 * then read cells and cursor back from the model; a frame is presented only to see how a pending
 * wrap is displayed. Many are tables of cases sharing one console, so their loops restore the
 * screen, cursor or colours that the previous case changed. Column 81 stands for a full row whose
 * wrap has not happened yet.
 */
#include "console/text_console.h"

#include <gtest/gtest.h>

#include <string>

#include "failure.h"
#include "support/failure_of.h"
#include "support/fake_terminal.h"

namespace quill {
namespace {

using testing::FakeDisplay;
using testing::FakeKeyboard;

// Each test starts with the cursor at row 1, column 1 on blanks of attribute 0x1F, bright white on
// blue. The clear() is needed for that, since setColor changes no cell already on the screen.
class TextConsoleTest : public ::testing::Test {
 protected:
  TextConsoleTest() : console(display, keyboard) {
    console.setColor(15, 1, 1);
    console.clear();
  }

  std::string rowText(int row) const {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column)
      text += static_cast<char>(console.cell(row, column).character);
    return text;
  }
  // The row's text without trailing blanks.
  std::string trimmed(int row) const {
    std::string text = rowText(row);
    // On a blank row find_last_not_of returns npos, and adding 1 wraps it round to 0, so the
    // result is the empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  void expectCursor(int row, int column) const {
    EXPECT_EQ(console.row(), row);
    EXPECT_EQ(console.column(), column);
  }

  FakeDisplay display;
  FakeKeyboard keyboard;
  TextConsole console;
};

// Zones start at columns 1, 15, 29, 43 and 57. From column 56 one space reaches 57; from 57 the
// next start would be 71, where only 10 columns remain, so the line ends instead. "x" at column 14
// fills its zone exactly and goes on to 29, not 15.
TEST_F(TextConsoleTest, NextZone) {
  struct Case {
    int column;
    const char* text;
    int row, endColumn;
  } cases[] = {
      {1, "", 5, 15}, {1, "ab", 5, 15}, {30, "", 5, 43},   {43, "", 5, 57},  {56, "", 5, 57},
      {57, "", 6, 1}, {71, "", 6, 1},   {60, "abc", 6, 1}, {14, "x", 5, 29}, {15, "", 5, 29},
  };
  for (const Case& c : cases) {
    console.clear();
    console.locate(5, c.column);
    // Set after clear(), so the spaces written up to the zone (0x7E) differ from the blanks
    // already there (0x1F).
    console.setColor(14, 7);
    console.print(c.text, PrintEnding::NextZone);
    expectCursor(c.row, c.endColumn);
    // The spaces up to the zone are written in the current colours.
    if (c.row == 5) {
      EXPECT_EQ(console.cell(5, c.endColumn - 1).attribute, 0x7E) << c.column;
    }
    console.setColor(15, 1);
  }
}

TEST_F(TextConsoleTest, AnItemThatDoesNotFitStartsOnTheNextRow) {
  struct Case {
    int column, length;
    int firstRow, firstColumn, endRow, endColumn;
  } cases[] = {
      {75, 10, 4, 1, 4, 11},   // does not fit: next row
      {71, 10, 3, 71, 3, 81},  // just fits, wrap pending
      {1, 80, 3, 1, 3, 81},    // a whole row
      {1, 100, 3, 1, 4, 21},   // longer than a row: starts at column 1 and wraps
      {40, 100, 4, 1, 5, 21},  // longer, from the middle: next row first
      {81, 1, 4, 1, 4, 2},     // wrap pending: the item goes to the next row
      {81, 0, 3, 81, 3, 81},   // an empty item always fits
  };
  for (const Case& c : cases) {
    console.clear();
    // locate() refuses column 81, so the pending wrap cases need moveCursor.
    console.moveCursor(3, c.column);
    console.print(std::string(c.length, 'x'), PrintEnding::Stay);
    expectCursor(c.endRow, c.endColumn);
    if (c.length) {
      EXPECT_EQ(console.cell(c.firstRow, c.firstColumn).character, 'x') << c.column;
    }
    // The cell before the item is still blank, which shows that the item did not start further
    // left.
    if (c.firstColumn > 1) {
      EXPECT_EQ(console.cell(c.firstRow, c.firstColumn - 1).character, ' ') << c.column;
    }
  }
}

// The 80 characters leave the cursor at column 81 of the same row. A line end from there goes to
// row 2 only; a further character first wraps and then lands in column 1 of the next row.
TEST_F(TextConsoleTest, AFullRowWrapsOnlyWhenTheNextCharacterArrives) {
  console.print(std::string(80, 'a'), PrintEnding::Stay);
  expectCursor(1, 81);
  console.present();
  EXPECT_EQ(display.last().cursorColumn, 80) << "shown in the last column";
  console.print("", PrintEnding::LineEnd);
  expectCursor(2, 1);  // one line end, not two

  console.print(std::string(80, 'b'), PrintEnding::Stay);
  console.writeCharacter('c');
  EXPECT_EQ(trimmed(3), "c");
  expectCursor(3, 2);
}

TEST_F(TextConsoleTest, LineEndsOnTheLastRowsScrollRowsOneTo24) {
  for (int i = 1; i <= 24; ++i) console.print("line " + std::to_string(i), PrintEnding::LineEnd);
  EXPECT_EQ(trimmed(1), "line 2");
  EXPECT_EQ(trimmed(23), "line 24");
  EXPECT_EQ(trimmed(24), "");
  expectCursor(24, 1);

  console.locate(25, 1);
  console.print("Press any key to continue....", PrintEnding::NextZone);
  // The text ends at column 29, and 13 spaces fill the rest of its zone up to column 42.
  expectCursor(25, 43);
  console.print("", PrintEnding::LineEnd);
  EXPECT_EQ(rowText(25), "Press any key to continue...." + std::string(51, ' '));
  EXPECT_EQ(trimmed(1), "line 3") << "the line end on row 25 scrolled rows 1-24";
  expectCursor(24, 1);

  // 'z' fills the last cell of row 25 and leaves a wrap pending. Writing 'y' then scrolls rows
  // 1-24 and continues on row 24, as there is no row below.
  console.locate(25, 80);
  console.writeCharacter('z');
  console.writeCharacter('y');
  EXPECT_EQ(console.cell(25, 80).character, 'z');
  EXPECT_EQ(trimmed(24), "y") << "the wrap from row 25 goes to row 24";
}

TEST_F(TextConsoleTest, LocateFailsWithoutChangingAnything) {
  struct Case {
    std::optional<int> row, column;
    bool keysShown, fails;
  } cases[] = {
      {25, 1, false, false},
      {25, 1, true, true},
      {24, 80, true, false},
      {26, 1, false, true},
      {0, 1, false, true},
      {1, 0, false, true},
      {1, 81, false, true},
      {-1, 5, false, true},
      {std::nullopt, 81, false, true},
      {3, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    console.setFunctionKeyLine(c.keysShown);
    // Starts with a wrap pending, so the cases also show that a refused call keeps column 81, and
    // that giving a row alone keeps it too.
    console.moveCursor(10, 81);
    Frame before;
    before.cells = console.cells();
    if (c.fails) {
      EXPECT_EQ(testing::failureOf([&] { console.locate(c.row, c.column); }), kIllegalFunctionCall);
      expectCursor(10, 81);
    } else {
      console.locate(c.row, c.column);
      expectCursor(c.row.value_or(10), c.column.value_or(81));
    }
    EXPECT_EQ(console.cells(), before.cells);
  }
}

// Foreground 20 on background 15 makes 0x80 for blink, 7 shifted into 0x70, and 4 for the colour,
// together 0xF4. background() still reports the 15 that was asked for.
TEST_F(TextConsoleTest, SetColor) {
  struct Case {
    std::optional<int> foreground, background, border;
    std::uint8_t attribute;
    int wantBackground, wantBorder;
  } cases[] = {
      {15, 1, 1, 0x1F, 1, 1},
      {12, std::nullopt, std::nullopt, 0x1C, 1, 1},  // foreground alone keeps the rest
      {14, 7, std::nullopt, 0x7E, 7, 1},
      {20, 15, 1, 0xF4, 15, 1},  // blink; background 15 shows as 7
      {31, 8, 3, 0x8F, 8, 3},
      {std::nullopt, 2, std::nullopt, 0x2F, 2, 1},
  };
  for (const Case& c : cases) {
    // Gives the omitted arguments a known value to keep; otherwise they would carry over from the
    // case before.
    console.setColor(15, 1, 1);
    console.setColor(c.foreground, c.background, c.border);
    EXPECT_EQ(console.attribute(), c.attribute);
    EXPECT_EQ(console.background(), c.wantBackground);
    EXPECT_EQ(console.border(), c.wantBorder);
    console.print("x", PrintEnding::Stay);
    EXPECT_EQ(console.cell(console.row(), console.column() - 1).attribute, c.attribute);
  }
}

TEST_F(TextConsoleTest, SetColorNeverRepaintsButScrollsFillInTheNewColours) {
  console.locate(24, 1);
  console.print("old", PrintEnding::Stay);
  console.setColor(20, 15);
  EXPECT_EQ(console.cell(24, 1).attribute, 0x1F);
  console.print("", PrintEnding::LineEnd);
  EXPECT_EQ(console.cell(23, 1).attribute, 0x1F);
  // The scrolled-in row is blank in the new colours, 20 on 15. The extra parentheses keep the
  // macro from splitting its argument at the comma inside the braces.
  EXPECT_EQ(console.cell(24, 1), (ScreenCell{' ', 0xF4}));
  EXPECT_EQ(console.cell(25, 1).attribute, 0x1F) << "row 25 does not scroll";
}

TEST_F(TextConsoleTest, ClearPaintsAll25RowsAndTheFunctionKeyLine) {
  console.print("text", PrintEnding::Stay);
  console.setColor(14, 7);
  console.clear();
  for (const ScreenCell& cell : console.cells()) EXPECT_EQ(cell, (ScreenCell{' ', 0x7E}));
  expectCursor(1, 1);

  console.moveCursor(3, 7);
  console.setFunctionKeyLine(true);
  expectCursor(3, 7);
  const std::string keys =
      "1       2       3       4       5       6       7       8       9       10      ";
  EXPECT_EQ(rowText(25), keys);
  console.setColor(15, 1);
  console.clear();
  EXPECT_EQ(rowText(25), keys);
  // Column 73 holds the '1' of key 10. Its attribute shows that clear() redrew the key line in the
  // new colours and did not just leave it standing.
  EXPECT_EQ(console.cell(25, 73).attribute, 0x1F);
  console.setFunctionKeyLine(false);
  EXPECT_EQ(rowText(25), std::string(80, ' '));
}

TEST_F(TextConsoleTest, WritePlainIsTeletypeOutputKeepingCellColours) {
  console.setColor(14, 7);
  console.print("abcdef", PrintEnding::Stay);  // row 1 in 14 on 7
  console.setColor(15, 1);
  console.moveCursor(1, 3);
  // "XY" replaces only "cd". CR and LF then lead to column 1 of row 2, where 'Z' leaves the cursor
  // at column 2.
  console.writePlain("XY\r\nZ");
  EXPECT_EQ(trimmed(1), "abXYef");
  EXPECT_EQ(console.cell(1, 3).attribute, 0x7E) << "the cell keeps its colours";
  EXPECT_EQ(trimmed(2), "Z");
  expectCursor(2, 2);
  console.writePlain("\n");
  // A bare LF does not return to column 1, unlike the console's own lineEnd().
  expectCursor(3, 2);  // a line feed keeps the column

  console.moveCursor(24, 5);
  console.writePlain("end\r\n");
  EXPECT_EQ(trimmed(23), "    end") << "a line feed on row 24 scrolls";
  expectCursor(24, 1);
}

}  // namespace
}  // namespace quill
