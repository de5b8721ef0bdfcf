/*
 * Checks the line editor and takeItem, mostly through tables in which one row is one case. An
 * EditingTable row gives the state before a key, the key, and the state and result wanted after
 * it, so rows are independent of each other. Plain tests cover what a single key cannot show: the
 * starting state, a sequence of keys, filling a line to its limit, and the full range of scan
 * codes. ItemRules does the same for finished lines and the item each one yields.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quill {
namespace {

// These take int so that rows can use plain numbers and characters alike; the cast keeps the low 8
// bits, so codes must lie in 0 to 255.
KeyPress ch(int code) { return KeyPress::character(static_cast<std::uint8_t>(code)); }
KeyPress ext(int scan) { return KeyPress::extended(static_cast<std::uint8_t>(scan)); }
KeyPress glyph(int code) { return KeyPress::glyph(static_cast<std::uint8_t>(code)); }

// Stands for the three event flags of EditResult. A row can name only one, and the test then
// requires the other two to be false.
enum class Event { None, Enter, Break, FunctionKeyLine };
constexpr bool kOff = false;
constexpr bool kOn = true;

// The order of the fields is the order of the values in each row. The last two have defaults, so a
// row mentions the bell or an event only when it expects one; a row with an event has to spell out
// the bell before it.
struct EditCase {
  std::string line;
  int position;
  bool insert;
  KeyPress key;
  std::string wantLine;
  int wantPosition;
  bool wantInsert;
  bool wantBell = false;
  Event wantEvent = Event::None;
};

// A full line, and one with room for 5 more characters, for the cases around the 255 limit.
const std::string k255(255, 'a');
const std::string k250(250, 'a');
const std::string b8(8, ' ');

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EditCase. Lines are cut to 20 characters to keep the 255-character cases readable, and the key
// is shown as a number because many codes are control characters.
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << "line \"" << c.line.substr(0, 20) << (c.line.size() > 20 ? "..." : "") << "\" (length "
      << c.line.size() << ") at " << c.position << (c.insert ? " insert" : " overwrite")
      << (c.key.kind == KeyPress::Kind::Extended ? ", extended " : ", key ") << int{c.key.code};
}

class EditingTable : public ::testing::TestWithParam<EditCase> {};

// Starts the editor in the middle of an entry through the three-argument constructor, so a row
// needs no keys to reach its state. The row has to meet that constructor's limits on line and
// position itself.
TEST_P(EditingTable, AppliesKey) {
  const EditCase& c = GetParam();
  LineEditor editor(c.line, c.position, c.insert);
  EditResult result = editor.apply(c.key);

  EXPECT_EQ(editor.line(), c.wantLine);
  EXPECT_EQ(editor.position(), c.wantPosition);
  EXPECT_EQ(editor.insertMode(), c.wantInsert);
  EXPECT_EQ(result.bell, c.wantBell);
  EXPECT_EQ(result.enter, c.wantEvent == Event::Enter);
  EXPECT_EQ(result.breakRequested, c.wantEvent == Event::Break);
  EXPECT_EQ(result.switchFunctionKeyLine, c.wantEvent == Event::FunctionKeyLine);

  // The caller redraws from changedFrom on, so it must not lie after the first changed cell.
  if (c.wantLine == c.line) {
    // A row must not overwrite a character with the same one: typeCharacters reports its position
    // without comparing, and this check would then fail.
    EXPECT_FALSE(result.changedFrom.has_value());
  } else {
    // Finds the first cell that differs, or the end of the shorter line when one begins the other.
    // For "123" turned into "13" that is 1; for "12" turned into "12 " it is 2.
    std::size_t first = 0;
    while (first < c.line.size() && first < c.wantLine.size() && c.line[first] == c.wantLine[first])
      ++first;
    // An assertion that ends the test, since the next line reads the value.
    ASSERT_TRUE(result.changedFrom.has_value());
    // A smaller changedFrom passes, as it only redraws cells that are already right; a larger one
    // would leave a stale cell on the screen.
    EXPECT_LE(*result.changedFrom, static_cast<int>(first));
  }
}

// Literals such as "1\x15" "2" are split because a hex escape takes in every hex digit after it,
// and "\x152" would be a single escape. The two refused tabs at 250 differ in cause: with 250
// characters the 6 blanks would make 256, and with 255 characters 5 of them overwrite and the
// sixth does not fit. In the row with 248 characters the tab at 247 is one blank that overwrites
// the last character, so it is accepted.
INSTANTIATE_TEST_SUITE_P(
    LineEditor, EditingTable,
    ::testing::Values(
        // Typed characters: overwrite replaces or extends, insert moves the rest right.
        EditCase{"1234", 1, kOff, ch('x'), "1x34", 2, kOff},
        EditCase{"1x34", 2, kOn, ch('y'), "1xy34", 3, kOn},
        EditCase{"12", 2, kOff, ch('3'), "123", 3, kOff},
        EditCase{"", 0, kOff, ch(1), "\x01", 1, kOff},
        EditCase{"", 0, kOff, ch(26), "\x1a", 1, kOff},
        EditCase{"", 0, kOff, ch(255), "\xff", 1, kOff},
        // A control code that came as text is typed like any character, never acted on.
        EditCase{"12", 1, kOff, glyph(3), "1\x03", 2, kOff},
        EditCase{"12", 1, kOn, glyph(21),
                 "1\x15"
                 "2",
                 2, kOn},
        EditCase{"12", 2, kOn, glyph(13), "12\r", 3, kOn},
        EditCase{"12", 0, kOff, glyph(27),
                 "\x1b"
                 "2",
                 1, kOff},
        EditCase{"12", 2, kOff, glyph(8), "12\b", 3, kOff},
        EditCase{"12", 2, kOff, glyph(20), "12\x14", 3, kOff},
        EditCase{k255, 255, kOff, glyph(3), k255, 255, kOff, true},
        // The 255 limit: only a character that would lengthen the line is refused.
        EditCase{k255, 255, kOff, ch('b'), k255, 255, kOff, true},
        EditCase{k255, 0, kOn, ch('b'), k255, 0, kOn, true},
        EditCase{k255, 0, kOff, ch('b'), "b" + k255.substr(1), 1, kOff},
        EditCase{k250 + "bcdef", 250, kOff, ch('z'), k250 + "zcdef", 251, kOff},
        // Backspace, Ctrl-H.
        EditCase{"123", 2, kOn, ch(8), "13", 1, kOn}, EditCase{"12", 0, kOff, ch(8), "2", 0, kOff},
        EditCase{"", 0, kOff, ch(8), "", 0, kOff},
        // Del.
        EditCase{"123", 1, kOn, ext(83), "13", 1, kOn},
        EditCase{"12", 2, kOff, ext(83), "12", 2, kOff},
        // Left, Ctrl-].
        EditCase{"12", 1, kOn, ext(75), "12", 0, kOff},
        EditCase{"12", 0, kOn, ch(29), "12", 0, kOff},
        // Right, Ctrl-\: past the end it types a blank, refused like one at 255.
        EditCase{"12", 0, kOn, ext(77), "12", 1, kOff},
        EditCase{"12", 2, kOff, ext(77), "12 ", 3, kOff},
        EditCase{"12", 2, kOn, ch(28), "12 ", 3, kOff},
        EditCase{k255, 255, kOff, ch(28), k255, 255, kOff, true},
        // Home, Ctrl-K; End, Ctrl-N.
        EditCase{"123", 2, kOn, ext(71), "123", 0, kOff},
        EditCase{"123", 2, kOff, ch(11), "123", 0, kOff},
        EditCase{"123", 0, kOn, ext(79), "123", 3, kOff},
        EditCase{"123", 1, kOff, ch(14), "123", 3, kOff},
        // Ctrl-Left, Ctrl-B: over non-word characters, then to the start of the word.
        EditCase{"ab, cd", 6, kOn, ext(115), "ab, cd", 4, kOff},
        EditCase{"ab, cd", 4, kOff, ch(2), "ab, cd", 0, kOff},
        EditCase{"ab, cd", 5, kOff, ext(115), "ab, cd", 4, kOff},
        EditCase{"x_Y9", 4, kOff, ext(115), "x_Y9", 2, kOff},
        EditCase{",,", 2, kOff, ch(2), ",,", 0, kOff},
        // Ctrl-Right, Ctrl-F: over the rest of the word and what follows it.
        EditCase{"ab, cd", 0, kOn, ext(116), "ab, cd", 4, kOff},
        EditCase{"ab, cd", 1, kOff, ch(6), "ab, cd", 4, kOff},
        EditCase{"ab, cd", 4, kOff, ext(116), "ab, cd", 6, kOff},
        EditCase{", ab", 0, kOff, ch(6), ", ab", 2, kOff},
        EditCase{"ab  ", 0, kOff, ch(6), "ab  ", 4, kOff},
        // Ctrl-End, Ctrl-E.
        EditCase{"12345", 2, kOn, ext(117), "12", 2, kOff},
        EditCase{"12", 2, kOn, ch(5), "12", 2, kOff},
        // Esc, Ctrl-U.
        EditCase{"123", 2, kOn, ch(27), "", 0, kOff}, EditCase{"123", 1, kOff, ch(21), "", 0, kOff},
        // Ins, Ctrl-R.
        EditCase{"12", 1, kOff, ext(82), "12", 1, kOn},
        EditCase{"12", 1, kOn, ch(18), "12", 1, kOff},
        // Tab, Ctrl-I: blanks to the next multiple of 8, typed in the current mode.
        EditCase{"", 0, kOff, ch(9), b8, 8, kOff},
        EditCase{"abc", 3, kOff, ch(9), "abc     ", 8, kOff},
        EditCase{"abcdefgh", 8, kOff, ch(9), "abcdefgh" + b8, 16, kOff},
        EditCase{"abcdefghij", 2, kOff, ch(9), "ab      ij", 8, kOff},
        EditCase{"abc", 1, kOn, ch(9), "a       bc", 8, kOn},
        EditCase{k250, 250, kOff, ch(9), k250, 250, kOff, true},
        EditCase{k250 + "bcdef", 250, kOff, ch(9), k250 + "bcdef", 250, kOff, true},
        EditCase{std::string(248, 'a'), 247, kOff, ch(9), std::string(247, 'a') + " ", 248, kOff},
        // Ctrl-J does nothing but switch insert mode off; F1-F12 do nothing at all.
        EditCase{"12", 1, kOn, ch(10), "12", 1, kOff},
        EditCase{"12", 1, kOn, ext(59), "12", 1, kOn},
        EditCase{"12", 1, kOn, ext(68), "12", 1, kOn},
        EditCase{"12", 1, kOn, ext(133), "12", 1, kOn},
        EditCase{"12", 1, kOn, ext(134), "12", 1, kOn},
        // Unusable keys ring the bell; unknown extended keys are dropped silently.
        EditCase{"12", 1, kOn, ch(7), "12", 1, kOn, true},
        EditCase{"12", 1, kOff, ch(12), "12", 1, kOff, true},
        EditCase{"12", 1, kOn, ch(30), "12", 1, kOn, true},
        EditCase{"12", 1, kOff, ch(31), "12", 1, kOff, true},
        EditCase{"12", 1, kOn, ext(72), "12", 1, kOn, true},
        EditCase{"12", 1, kOff, ext(81), "12", 1, kOff, true},
        EditCase{"12", 1, kOff, ext(119), "12", 1, kOff, true},
        EditCase{"12", 1, kOff, ext(16), "12", 1, kOff, true},
        EditCase{"12", 1, kOff, ext(84), "12", 1, kOff, true},
        EditCase{"12", 1, kOff, ext(140), "12", 1, kOff, true},
        EditCase{"12", 1, kOff, ext(15), "12", 1, kOff, true},
        EditCase{"12", 1, kOff, ext(3), "12", 1, kOff, true},
        EditCase{"12", 1, kOn, ext(76), "12", 1, kOn},
        EditCase{"12", 1, kOff, ext(141), "12", 1, kOff},
        EditCase{"12", 1, kOff, ext(0), "12", 1, kOff},
        // Keys the caller acts on.
        EditCase{"12", 1, kOn, ch(13), "12", 1, kOff, false, Event::Enter},
        EditCase{"12", 1, kOn, ch(3), "12", 1, kOff, false, Event::Break},
        EditCase{"12", 1, kOn, KeyPress::breakKey(), "12", 1, kOff, false, Event::Break},
        EditCase{"12", 1, kOn, ch(20), "12", 1, kOn, false, Event::FunctionKeyLine}));

TEST(LineEditor, StartsEmptyInOverwriteMode) {
  LineEditor editor;
  EXPECT_EQ(editor.line(), "");
  EXPECT_EQ(editor.position(), 0);
  EXPECT_FALSE(editor.insertMode());
}

// Follows insert mode and position across keys. After "1234" Home gives 0 and Right gives 1, so x
// replaces the 2 and leaves the position at 2. Ins then makes y push the 34 along, and the last
// Home has to switch insert mode off again.
TEST(LineEditor, OverwriteThenInsertThenHome) {
  LineEditor editor;
  for (char c : std::string("1234")) editor.apply(ch(c));
  editor.apply(ext(71));
  editor.apply(ext(77));
  editor.apply(ch('x'));
  EXPECT_EQ(editor.line(), "1x34");
  editor.apply(ext(82));
  editor.apply(ch('y'));
  EXPECT_EQ(editor.line(), "1xy34");
  editor.apply(ext(71));
  EXPECT_FALSE(editor.insertMode());
}

TEST(LineEditor, AcceptsExactly255Characters) {
  LineEditor editor;
  // Types the digits 0 to 9 in turn, so the 255th character, at i = 254, is a 4. Finding it still
  // last shows that the refused x replaced nothing.
  for (int i = 0; i < 255; ++i) EXPECT_FALSE(editor.apply(ch('0' + i % 10)).bell) << i;
  EXPECT_TRUE(editor.apply(ch('x')).bell);
  EXPECT_EQ(editor.length(), 255);
  EXPECT_EQ(editor.line().back(), '4');
}

TEST(LineEditor, RecognisesExactlyThePcExtendedKeys) {
  // Built from groups of keys and not from the ranges in isRecognisedScanCode, so that a slip in
  // either one shows up as a mismatch.
  std::set<int> known = {3, 15, 132, 133, 134, 135, 136, 137, 138, 139, 140};
  auto span = [&](int first, int last) {
    for (int s = first; s <= last; ++s) known.insert(s);
  };
  span(16, 25), span(30, 38), span(44, 50);                   // Alt with a letter
  span(59, 68), span(84, 93), span(94, 103), span(104, 113);  // F1-F10 and their shifts
  // 74, 76 and 78 are left out on purpose: the loop below then requires them to be unrecognised.
  for (int s : {71, 72, 73, 75, 77, 79, 80, 81, 82, 83}) known.insert(s);
  // With 132 to 140 from the initial set, these close the run from 84 to 140 without a gap.
  span(114, 119), span(120, 131);
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int s = 0; s < 256; ++s) {
    EXPECT_EQ(isRecognisedScanCode(static_cast<std::uint8_t>(s)), known.count(s) == 1) << s;
  }
}

// An empty string and nullopt are different results here: the line holds an empty item, or it is
// not a single item.
struct ItemCase {
  std::string line;
  std::optional<std::string> item;
};

class ItemRules : public ::testing::TestWithParam<ItemCase> {};

// The message puts the line in quotes so that leading and trailing blanks can be seen in a
// failure.
TEST_P(ItemRules, TakeOneItem) {
  EXPECT_EQ(takeItem(GetParam().line), GetParam().item) << '"' << GetParam().line << '"';
}

// In the row with a, b in quotes, the opening quote is at 1 and the closing one at 7, so the 5
// characters between them are taken, comma and trailing blank included. The last row shows that
// only the space counts as a blank: a control code and a tab stay in the item.
INSTANTIATE_TEST_SUITE_P(
    LineEditor, ItemRules,
    ::testing::Values(ItemCase{"", ""}, ItemCase{"   ", ""}, ItemCase{"\"\"", ""},
                      ItemCase{"  \"\"  ", ""}, ItemCase{"12", "12"}, ItemCase{"  7  ", "7"},
                      ItemCase{"a  B", "a  B"}, ItemCase{"12\"", "12\""},
                      ItemCase{"1\"2,", std::nullopt}, ItemCase{" \"a, b \" ", "a, b "},
                      ItemCase{"\"a, b", "a, b"}, ItemCase{"\"", ""}, ItemCase{"1,2", std::nullopt},
                      ItemCase{"1 ,", std::nullopt}, ItemCase{",", std::nullopt},
                      ItemCase{"\"a\" b", std::nullopt}, ItemCase{"\"a\"b", std::nullopt},
                      ItemCase{"\"a\",", std::nullopt}, ItemCase{"\x01\t7", "\x01\t7"}));

}  // namespace
}  // namespace quill
