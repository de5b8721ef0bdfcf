// What each command and control code puts on paper, read from bytes as a printer reads them.
#include "escp/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escp/interpreter.h"
#include "support/escp_run.h"

namespace quill::escp {
namespace {

using testing::bytes;
using testing::cutThatDiffers;
using testing::glyphsOf;
using testing::runEscp;

using namespace testing::escp_units;

// A glyph cut down to its character and its position, so that a whole page compares against a
// table row in one step. Positions are in page units of 1/2160 in: a 10 cpi column is 216 of them,
// a 12 cpi column 180, and a line of 1/6 in is 360.
struct Placed {
  char32_t character;
  int x;
  int y;
  // Memberwise, and what the comparison of two vectors of marks rests on. Two lists are equal when
  // they have the same length and the same glyphs in the same order, so a glyph printed twice or
  // out of turn fails too.
  bool operator==(const Placed&) const = default;
};

// GoogleTest finds this through the namespace of Placed and uses it to print a failed comparison.
// The cast is needed because C++20 deletes the insertion of char32_t into a narrow stream.
// std::hex stays set on the stream, so std::dec has to come before the coordinates. An 'A' at x
// 216, y 360 prints as U+41 at (216, 360).
std::ostream& operator<<(std::ostream& out, const Placed& p) {
  return out << "U+" << std::hex << static_cast<unsigned>(p.character) << std::dec << " at (" << p.x
             << ", " << p.y << ")";
}

// One stream and the marks it must leave. The stream is a std::string because parameters may be
// NUL, as in ESC W 0, where a C string would end.
struct LayoutCase {
  const char* name;
  std::string stream;
  // The order is that of printing, not of position: after "AB\rC" the C comes last although it
  // lies on the A. Marks taken back by CAN must not appear.
  std::vector<Placed> marks;  // every glyph of the first page, in order
};

// Where each character lands, in page units from the paper's top left corner.
TEST(EscpCommands, PlacesCharactersAsThePrinterWould) {
  const LayoutCase cases[] = {
      {"10 cpi", "AB", {{'A', kLeft, 0}, {'B', kLeft + kCol, 0}}},
      {"12 cpi", kEsc + "MAB", {{'A', kLeft, 0}, {'B', kLeft + 180, 0}}},
      {"15 cpi", kEsc + "gAB", {{'A', kLeft, 0}, {'B', kLeft + 144, 0}}},
      {"condensed 10 cpi is 17.14 cpi",
       "\x0F"
       "AB",
       {{'A', kLeft, 0}, {'B', kLeft + 126, 0}}},
      {"condensed 12 cpi is 20 cpi",
       kEsc + "M\x0F"
              "AB",
       {{'A', kLeft, 0}, {'B', kLeft + 108, 0}}},
      {"no condensed at 15 cpi",
       kEsc + "g\x0F"
              "AB",
       {{'A', kLeft, 0}, {'B', kLeft + 144, 0}}},
      {"DC2 ends condensed",
       "\x0F\x12"
       "AB",
       {{'A', kLeft, 0}, {'B', kLeft + kCol, 0}}},
      {"double width",
       kEsc + bytes({'W', 1}) + "AB",
       {{'A', kLeft, 0}, {'B', kLeft + 2 * kCol, 0}}},
      {"SO lasts until the line ends",
       "\x0E"
       "AB\nCD",
       {{'A', kLeft, 0},
        {'B', kLeft + 2 * kCol, 0},
        {'C', kLeft, kLine},
        {'D', kLeft + kCol, kLine}}},
      {"DC4 ends SO",
       "\x0E"
       "A\x14"
       "B",
       {{'A', kLeft, 0}, {'B', kLeft + 2 * kCol, 0}}},
      {"ESC W 0 ends SO",
       "\x0E"
       "A" +
           kEsc + bytes({'W', 0}) + "B",
       {{'A', kLeft, 0}, {'B', kLeft + 2 * kCol, 0}}},
      {"character space, draft: 1/120 in",
       kEsc + bytes({' ', 2}) + "AB",
       {{'A', kLeft, 0}, {'B', kLeft + kCol + 36, 0}}},
      {"character space, letter quality: 1/180 in",
       kEsc + bytes({'x', 1}) + kEsc + bytes({' ', 2}) + "AB",
       {{'A', kLeft, 0}, {'B', kLeft + kCol + 24, 0}}},
      {"character space doubled with the width",
       kEsc + bytes({'W', 1}) + kEsc + bytes({' ', 2}) + "AB",
       {{'A', kLeft, 0}, {'B', kLeft + 2 * (kCol + 36), 0}}},
      {"CR returns to the left margin",
       "AB\rC",
       {{'A', kLeft, 0}, {'B', kLeft + kCol, 0}, {'C', kLeft, 0}}},
      {"LF returns and feeds 1/6 in",
       "AB\nC",
       {{'A', kLeft, 0}, {'B', kLeft + kCol, 0}, {'C', kLeft, kLine}}},
      {"ESC 0: 1/8 in", kEsc + "0A\nB", {{'A', kLeft, 0}, {'B', kLeft, kIn / 8}}},
      {"ESC 3 n: n/180 in", kEsc + bytes({'3', 10}) + "A\nB", {{'A', kLeft, 0}, {'B', kLeft, 120}}},
      {"ESC A n: n/60 in",
       kEsc + bytes({'A', 12}) + "A\nB",
       {{'A', kLeft, 0}, {'B', kLeft, kIn / 5}}},
      {"ESC + n: n/360 in",
       kEsc + bytes({'+', 90}) + "A\nB",
       {{'A', kLeft, 0}, {'B', kLeft, kIn / 4}}},
      {"ESC 1: 7/72 in", kEsc + "1A\nB", {{'A', kLeft, 0}, {'B', kLeft, 210}}},
      {"ESC 2 after ESC 0", kEsc + "0" + kEsc + "2A\nB", {{'A', kLeft, 0}, {'B', kLeft, kLine}}},
      {"ESC J feeds n/180 in and stays in its column",
       "A" + kEsc + bytes({'J', 180}) + "B",
       {{'A', kLeft, 0}, {'B', kLeft + kCol, kIn}}},
      {"ESC j feeds back",
       "A" + kEsc + bytes({'J', 180}) + kEsc + bytes({'j', 90}) + "B",
       {{'A', kLeft, 0}, {'B', kLeft + kCol, kIn / 2}}},
      {"a tab every eight columns", "\tA", {{'A', kLeft + 8 * kCol, 0}}},
      {"tab columns follow the pitch", kEsc + "M\tA", {{'A', kLeft + 8 * 180, 0}}},
      {"ESC D: tabs set; an HT past the last does nothing",
       kEsc + bytes({'D', 3, 6, 0}) + "\tA\tB\tC",
       {{'A', kLeft + 3 * kCol, 0}, {'B', kLeft + 6 * kCol, 0}, {'C', kLeft + 7 * kCol, 0}}},
      {"ESC D ends at a value out of order",
       kEsc + bytes({'D', 5, 3}) + "\tA",
       {{'A', kLeft + 5 * kCol, 0}}},
      {"a tab past the right margin does nothing",
       kEsc + bytes({'Q', 5}) + "\tA",
       {{'A', kLeft, 0}}},
      {"BS steps back one character",
       "AB\bC",
       {{'A', kLeft, 0}, {'B', kLeft + kCol, 0}, {'C', kLeft + kCol, 0}}},
      {"BS stops at the left margin", "\bA", {{'A', kLeft, 0}}},
      {"ESC $: from the left margin in 1/60 in",
       kEsc + bytes({'$', 60, 0}) + "A",
       {{'A', kLeft + kIn, 0}}},
      {"ESC $ past the right margin does nothing",
       kEsc + bytes({'$', 0xFF, 1}) + "A",
       {{'A', kLeft, 0}}},
      {"ESC \\ in draft: 1/120 in",
       "A" + kEsc + bytes({'\\', 12, 0}) + "B",
       {{'A', kLeft, 0}, {'B', kLeft + 2 * kCol, 0}}},
      {"ESC \\ in letter quality: 1/180 in",
       kEsc + bytes({'x', 1}) + "A" + kEsc + bytes({'\\', 18, 0}) + "B",
       {{'A', kLeft, 0}, {'B', kLeft + 2 * kCol, 0}}},
      {"ESC \\ moves back",
       "AB" + kEsc + bytes({'\\', 0xF4, 0xFF}) + "C",
       {{'A', kLeft, 0}, {'B', kLeft + kCol, 0}, {'C', kLeft + kCol, 0}}},
      {"ESC \\ left of the margin does nothing",
       kEsc + bytes({'\\', 0xF4, 0xFF}) + "A",
       {{'A', kLeft, 0}}},
      {"ESC ( U sets the unit of ESC $",
       kEsc + bytes({'(', 'U', 1, 0, 10}) + kEsc + bytes({'$', 0x68, 1}) + "A",
       {{'A', kLeft + kIn, 0}}},
      {"ESC l: the left margin, for every line",
       kEsc + bytes({'l', 5}) + "A\r\nB",
       {{'A', kLeft + 5 * kCol, 0}, {'B', kLeft + 5 * kCol, kLine}}},
      {"ESC Q: a line that reaches the right margin goes on below",
       kEsc + bytes({'Q', 3}) + "ABCD",
       {{'A', kLeft, 0}, {'B', kLeft + kCol, 0}, {'C', kLeft + 2 * kCol, 0}, {'D', kLeft, kLine}}},
      {"CAN takes back the line",
       "AB\x18"
       "C",
       {{'C', kLeft, 0}}},
      {"CAN keeps the lines before",
       "A\nB\x18"
       "C",
       {{'A', kLeft, 0}, {'C', kLeft, kLine}}},
      {"VT without tabs feeds a line", "A\vB", {{'A', kLeft, 0}, {'B', kLeft, kLine}}},
      {"ESC B: vertical tabs in lines",
       kEsc + bytes({'B', 3, 6, 0}) + "\vA\vB",
       {{'A', kLeft, 3 * kLine}, {'B', kLeft, 6 * kLine}}},
      {"NUL, BEL, DC1, DC3 and DEL print nothing",
       "A" + bytes({0, 7, 0x11, 0x13, 0x7F}) + "B",
       {{'A', kLeft, 0}, {'B', kLeft + kCol, 0}}},
      {"an unknown command is skipped", kEsc + "yA", {{'A', kLeft, 0}}},
      {"ESC @ resets the pitch",
       kEsc + "M" + kEsc + "@AB",
       {{'A', kLeft, 0}, {'B', kLeft + kCol, 0}}},
      {"ESC !: 12 cpi and double width",
       kEsc + bytes({'!', 0x21}) + "AB",
       {{'A', kLeft, 0}, {'B', kLeft + 360, 0}}},
      {"ESC X 18: 20 cpi",
       kEsc + bytes({'X', 18, 0, 0}) + "AB",
       {{'A', kLeft, 0}, {'B', kLeft + 108, 0}}},
      {"ESC X 0 keeps the pitch, ESC P ends ESC X",
       kEsc + bytes({'X', 36, 0, 0}) + kEsc + bytes({'X', 0, 42, 0}) + "AB" + kEsc + "PC",
       {{'A', kLeft, 0}, {'B', kLeft + 216, 0}, {'C', kLeft + 432, 0}}},
      {"ESC c: each character n/360 in on, ESC SP's space included",
       kEsc + bytes({' ', 5}) + kEsc + bytes({'c', 90, 0}) + "AB" + kEsc + "MC" + "D",
       {{'A', kLeft, 0},
        {'B', kLeft + 540, 0},
        {'C', kLeft + 1080, 0},
        {'D', kLeft + 1080 + 180 + 90, 0}}},
      {"SI ends ESC c",
       kEsc + bytes({'c', 90, 0}) + "A\x0F" + "BC",
       {{'A', kLeft, 0}, {'B', kLeft + 540, 0}, {'C', kLeft + 540 + 126, 0}}},
      {"proportional: each character its width",
       kEsc + bytes({'p', 1}) + "iWA",
       {{'i', kLeft, 0}, {'W', kLeft + 108, 0}, {'A', kLeft + 108 + 252, 0}}},
      {"the italic table's 0x8D is a CR",
       kEsc + bytes({'t', 0}) + "B" + bytes({0x8D}) + "A",
       {{'B', kLeft, 0}, {'A', kLeft, 0}}},
      {"ESC 6: the italic table's 0x8D prints nothing",
       kEsc + bytes({'t', 0}) + kEsc + "6B" + bytes({0x8D}) + "A",
       {{'B', kLeft, 0}, {'A', kLeft + kCol, 0}}},
  };
  for (const LayoutCase& c : cases) {
    // Names the table row in the message of a failure. An EXPECT lets the loop go on to later
    // rows, while a failed ASSERT leaves the test and the rows after it are not run.
    SCOPED_TRACE(c.name);
    std::vector<Placed> placed;
    const testing::EscpRun run = runEscp(c.stream);
    // The next line indexes the first page, which would be undefined if the stream had made none.
    ASSERT_FALSE(run.pages.empty());
    // Just the first page is looked at, so the marks of a row in this table belong on it. Streams
    // that run on to another page have their own table, in EndsPagesWhereThePaperDoes.
    for (const Glyph& g : run.pages[0].glyphs) placed.push_back({g.character, g.x, g.y});
    EXPECT_EQ(placed, c.marks);
    // An empty string is the pass. The reader may be handed its bytes cut anywhere, within a
    // command's parameters included, and the result must not depend on where. A new row therefore
    // tests the resumption of its command as well as its effect.
    EXPECT_EQ(cutThatDiffers(c.stream), "");
  }
}

// The printable width is 80 columns of 216 units, which is 17280 units or 8 in. The 80th character
// ends exactly on the right margin and still belongs to the line; it is the 81st that wraps.
TEST(EscpCommands, EightyColumnsFitALineAtTenCpi) {
  const testing::EscpRun run = runEscp(std::string(81, 'x'));
  const std::vector<Glyph> glyphs = glyphsOf(run);
  // Fatal, because the checks below index glyphs 79 and 80.
  ASSERT_EQ(glyphs.size(), 81u);
  EXPECT_EQ(glyphs[79].x, kLeft + 79 * kCol);
  EXPECT_EQ(glyphs[79].y, 0);
  // The wrap does both halves of a new line: back to the left margin and down by the line spacing
  // in force, here 360 units.
  EXPECT_EQ(glyphs[80].x, kLeft);
  EXPECT_EQ(glyphs[80].y, kLine);
}

// What one code must print as. The stream sets up the tables and ends with that code, so a row
// must not have anything after it.
struct CharacterCase {
  std::string stream;  // its last byte is the character looked at
  // A Unicode code point, not the byte sent: 0x82 under PC437 is expected as U+00E9.
  char32_t character;
  // True where the slant comes from the table rather than from ESC 4. In the upper half of the
  // italic table a code prints the character 0x80 below it, slanted: 0xC1 gives 0x41, an italic A.
  // The national set applies there as well, so with ESC R 2 the code 0xDB, which stands for 0x5B,
  // gives an italic Ä.
  bool italic;
};

// What a code prints as, through the table and the national set in force.
TEST(EscpCommands, MapsCodesThroughTheTablesInForce) {
  // The body of ESC ( t is a length of 3, 0 and then the slot, the table and one more byte. Slots
  // may be given as a number or as its digit, so 2 and '2' select the same one. Rows with an
  // unknown table or slot expect what PC437 prints, which shows that the assignment left the
  // tables alone.
  const CharacterCase cases[] = {
      {"A", U'A', false},
      {bytes({0x82}), U'é', false},  // PC437 after ESC @
      {kEsc + bytes({'t', 1, 0xC4}), U'─', false},
      {kEsc + bytes({'t', 0, 0xC1}), U'A', true},
      {kEsc + bytes({'t', '0', 0xE9}), U'i', true},
      {kEsc + bytes({'t', 2, 0x82}), U'é', false},  // downloaded characters: the table stays
      {kEsc + bytes({'R', 2}) + "[", U'Ä', false},
      {kEsc + bytes({'R', 3}) + "#", U'£', false},
      {kEsc + bytes({'R', 1}) + "{", U'é', false},
      {kEsc + bytes({'R', 64}) + "~", U'™', false},
      {kEsc + bytes({'R', 99}) + "#", U'#', false},  // no such set: USA stays
      {kEsc + bytes({'t', 0}) + kEsc + bytes({'R', 2, 0xDB}), U'Ä', true},
      {kEsc + ">A", U'┴', false},                // the high bit set: 0xC1
      {kEsc + bytes({'=', 0xC1}), U'A', false},  // cleared
      {kEsc + ">" + kEsc + "#A", U'A', false},
      // ESC ( t assigns a table to a slot, ESC t selects a slot.
      {kEsc + bytes({'(', 't', 3, 0, 3, 3, 0}) + kEsc + bytes({'t', 3, 0xC7}), U'Ã', false},
      {kEsc + bytes({'(', 't', 3, 0, 1, 3, 0, 0xC7}), U'Ã', false},  // the slot in force
      {kEsc + bytes({'(', 't', 3, 0, '2', 44, 0}) + kEsc + bytes({'t', '2', 0xD5}), U'€', false},
      {kEsc + bytes({'(', 't', 3, 0, 0, 14, 0}) + kEsc + bytes({'t', 0, 0x80}), U'А', false},
      {kEsc + bytes({'(', 't', 3, 0, 1, 10, 0, 0x85}), U'ů', false},
      {kEsc + bytes({'(', 't', 3, 0, 1, 7, 0, 0x84}), U'ã', false},
      {kEsc + bytes({'(', 't', 3, 0, 1, 8, 0, 0x86}), U'¶', false},
      {kEsc + bytes({'(', 't', 3, 0, 1, 9, 0, 0xAF}), U'¤', false},
      {kEsc + bytes({'(', 't', 3, 0, 1, 3, 0, 0xFF}), U' ', false},  // the no-break space
      {kEsc + bytes({'(', 't', 3, 0, 1, 0, 0, 0xC1}), U'A', true},   // italic into slot 1
      {kEsc + bytes({'(', 't', 3, 0, 0, 3, 0}) + kEsc + bytes({'t', 1, 0xC7}), U'╟', false},
      {kEsc + bytes({'(', 't', 3, 0, 1, 99, 0, 0xC7}), U'╟', false},  // no such table
      {kEsc + bytes({'(', 't', 3, 0, 5, 3, 0, 0xC7}), U'╟', false},   // no such slot
      {kEsc + bytes({'(', 't', 3, 0, 1, 3, 0}) + kEsc + bytes({'@', 0xC7}), U'╟', false},
      {kEsc + bytes({'(', 't', 3, 0, 2, 3, 0}) + kEsc + bytes({'t', 2}) + kEsc +
           bytes({'R', 2, '[', 0xC7}),
       U'Ã', false},
      {kEsc + bytes({'t', 3, 0x82}), U'é', false},  // slot 3 holds PC437 after ESC @
  };
  for (const CharacterCase& c : cases) {
    SCOPED_TRACE(c.stream);
    const std::vector<Glyph> glyphs = glyphsOf(runEscp(c.stream));
    // Not a check for exactly one glyph: the row that sends '[' before 0xC7 prints two, and the
    // one looked at is the last.
    ASSERT_FALSE(glyphs.empty());
    EXPECT_EQ(glyphs.back().character, c.character);
    // Masked, so this table says nothing about the other style bits; StyleCase compares the style
    // whole.
    EXPECT_EQ((glyphs.back().style & kItalic) != 0, c.italic);
    // The glyph keeps the byte as it was sent, also where ESC > or ESC = changes the high bit for
    // the lookup: ESC > with A prints the character of 0xC1 but keeps 0x41. The cast is there
    // because char may be signed, and 0xC4 would then compare as -60 instead of 196.
    EXPECT_EQ(glyphs.back().code, static_cast<std::uint8_t>(c.stream.back()));
    EXPECT_EQ(cutThatDiffers(c.stream), "");
  }
}

// The defaults describe an A printed with no command before it: draft, 10 cpi, single size, one
// column of advance. A row names what its command changes. The initializers go by position, so a
// row that changes a late field writes out those before it, and a field inserted in the middle
// would shift the values of the longer rows.
struct StyleCase {
  // Must print nothing of its own, since the test insists on exactly one glyph. Line feeds and
  // form feeds are fine.
  std::string setup;  // then "A" is printed
  // The complete set of bits, compared without a mask: a bit left over from an earlier command
  // fails the row as much as a missing one.
  std::uint16_t style;
  Typeface face = Typeface::Draft;
  // Characters per inch, or 0 for proportional spacing. Condensed print does not change it: after
  // SI the pitch is still 10 while the style has kCondensed and the advance shrinks to 126.
  int pitch = 10;
  int widthFactor = 1;
  // Scales the expected height as well: the test multiplies the model's character height by it.
  // Double width leaves the height as it is.
  int heightFactor = 1;
  // How far the print position moves after the glyph, width factor included: 216 at 10 cpi, 432
  // with ESC W 1, and 252 for condensed proportional print at double width, which is twice 126.
  int advance = kCol;
  // The character size that ESC X sets, in half points, so 42 is 21 points. It is 0 as long as no
  // size has been chosen.
  int halfPoints = 0;
  int colour = 0;
};

// How a glyph is printed, after each command that changes it.
TEST(EscpCommands, GivesEachGlyphTheStyleInForce) {
  // In ESC ! the bits act together: 0xFF asks for 12 cpi and for proportional spacing at once, and
  // the expected pitch of 0 shows that proportional wins. Rows that set something and then undo it
  // expect plain values, which tells a cancel that works from one that is ignored.
  const StyleCase cases[] = {
      {"", 0},
      {kEsc + "E", kEmphasized},
      {kEsc + "E" + kEsc + "F", 0},
      {kEsc + "G", kDoubleStrike},
      {kEsc + "G" + kEsc + "H", 0},
      {kEsc + "4", kItalic},
      {kEsc + "4" + kEsc + "5", 0},
      {kEsc + bytes({'-', 1}), kUnderline},
      {kEsc + "-1", kUnderline},
      {kEsc + bytes({'-', 1}) + kEsc + bytes({'-', 0}), 0},
      // ESC ( - 3 0 1 n d: under (n 1), through (2), over (3); single (d 1, 5), double (2, 6).
      {kEsc + bytes({'(', '-', 3, 0, 1, 1, 1}), kUnderline},
      {kEsc + bytes({'(', '-', 3, 0, 1, 1, 2}), kUnderline | kDoubleScore},
      {kEsc + bytes({'(', '-', 3, 0, 1, 2, 5}), kStrikethrough},
      {kEsc + bytes({'(', '-', 3, 0, 1, 3, 6}), kOverscore | kDoubleScore},
      {kEsc + bytes({'(', '-', 3, 0, 1, 2, 1, 0x1B, '(', '-', 3, 0, 1, 3, 1}),
       kStrikethrough | kOverscore},
      {kEsc + bytes({'(', '-', 3, 0, 1, 2, 1, 0x1B, '(', '-', 3, 0, 1, 2, 0}), 0},
      {kEsc + bytes({'(', '-', 3, 0, 1, 2, 3}), 0},  // no such line: skipped
      {kEsc + bytes({'q', 1}), kOutline},
      {kEsc + bytes({'q', 2}), kShadow},
      {kEsc + bytes({'q', 3}), kOutline | kShadow},
      {kEsc + bytes({'q', 3}) + kEsc + bytes({'q', 0}), 0},
      {kEsc + bytes({'S', 0}), kSuperscript},
      {kEsc + bytes({'S', 1}), kSubscript},
      {kEsc + bytes({'S', 0}) + kEsc + "T", 0},
      {kEsc + bytes({'x', 1}), 0, Typeface::Roman},
      {kEsc + bytes({'x', 1}) + kEsc + bytes({'k', 4}), 0, Typeface::Script},
      {kEsc + bytes({'x', 1}) + kEsc + bytes({'k', 7}), 0, Typeface::Orator},
      {kEsc + bytes({'x', 1}) + kEsc + bytes({'k', 9}), 0, Typeface::Roman},  // no such face
      {kEsc + bytes({'k', 4}), 0, Typeface::Draft},  // draft prints draft whatever the face
      {kEsc + bytes({'x', 1}) + kEsc + bytes({'k', 4}) + kEsc + bytes({'x', 0}), 0,
       Typeface::Draft},
      // Double height sent on a page's first line doubles the lines after it only.
      {"\n" + kEsc + bytes({'w', 1}), 0, Typeface::Draft, 10, 1, 2},
      {kEsc + bytes({'w', 1}), 0, Typeface::Draft, 10, 1, 1},
      {kEsc + bytes({'w', 1}) + "\n", 0, Typeface::Draft, 10, 1, 2},
      {kEsc + bytes({'w', 1}) + "\f", 0, Typeface::Draft, 10, 1, 2},
      {kEsc + bytes({'W', 1}), 0, Typeface::Draft, 10, 2, 1, 2 * kCol},
      {"\x0F", kCondensed, Typeface::Draft, 10, 1, 1, 126},
      {kEsc + "g\x0F", 0, Typeface::Draft, 15, 1, 1, 144},
      {kEsc + "M", 0, Typeface::Draft, 12, 1, 1, 180},
      {kEsc + bytes({'p', 1}), 0, Typeface::Draft, 0, 1, 1, 216},
      {kEsc + bytes({'!', 0x08}), kEmphasized},
      {kEsc + bytes({'!', 0xFF}), kEmphasized | kDoubleStrike | kItalic | kUnderline | kCondensed,
       Typeface::Draft, 0, 2, 1, 2 * 126},
      {kEsc + "E" + kEsc + "@", 0},
      {kEsc + bytes({'r', 5}), 0, Typeface::Draft, 10, 1, 1, kCol, 0, 5},
      {kEsc + bytes({'r', 5}) + kEsc + "@", 0},
      {kEsc + bytes({'X', 0, 42, 0}), 0, Typeface::Draft, 10, 1, 1, kCol, 42},
      {kEsc + bytes({'X', 1, 0, 0}), 0, Typeface::Draft, 0, 1, 1, 216},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.setup);
    const std::vector<Glyph> glyphs = glyphsOf(runEscp(c.setup + "A"));
    // Exactly one, so that a parameter byte taken for text shows up here as an extra glyph.
    ASSERT_EQ(glyphs.size(), 1u);
    const Glyph& g = glyphs[0];
    EXPECT_EQ(g.style, c.style);
    EXPECT_EQ(g.face, c.face);
    EXPECT_EQ(g.pitch, c.pitch);
    EXPECT_EQ(g.widthFactor, c.widthFactor);
    EXPECT_EQ(g.heightFactor, c.heightFactor);
    EXPECT_EQ(g.advance, c.advance);
    // Superscript, subscript and condensed glyphs are expected at the full character height too:
    // the style bits tell them apart, not this field.
    EXPECT_EQ(g.height, kModel24Pin.characterHeight * c.heightFactor);
    EXPECT_EQ(g.halfPoints, c.halfPoints);
    EXPECT_EQ(g.colour, c.colour);
    EXPECT_EQ(cutThatDiffers(c.setup + "A"), "");
  }
}

// A stream and the pages it must be split into. The glyphs are compared for the last page alone,
// as that is where a stream ends up after its page breaks.
struct PageCase {
  const char* name;
  std::string stream;
  // One entry for each page, so the list checks the number of pages along with their lengths. An
  // empty list means that no page may come out at all.
  std::vector<int> lengths;       // of each page
  std::vector<Placed> lastMarks;  // the glyphs of the last page
};

TEST(EscpCommands, EndsPagesWhereThePaperDoes) {
  // 66 feeds of 360 units make 23760, exactly the 11 in of the paper. A position that reaches the
  // end of the page is already on the next one, which is why the B is expected at the top of page
  // two.
  const std::string sixtySixLines(66, '\n');
  const PageCase cases[] = {
      {"FF", "A\fB", {11 * kIn, 11 * kIn}, {{'B', kLeft, 0}}},
      {"an FF on a blank page ejects a blank sheet", "\f\f", {11 * kIn, 11 * kIn}, {}},
      {"nothing printed, no page", "\n\n", {}, {}},
      {"66 lines of 1/6 in fill 11 in",
       "A" + sixtySixLines + "B",
       {11 * kIn, 11 * kIn},
       {{'B', kLeft, 0}}},
      {"ESC C n: n lines",
       kEsc + bytes({'C', 12}) + "A" + std::string(12, '\n') + "B",
       {12 * kLine, 12 * kLine},
       {{'B', kLeft, 0}}},
      {"ESC C 0 n: n inches", kEsc + bytes({'C', 0, 3}) + "A\f", {3 * kIn}, {{'A', kLeft, 0}}},
      {"ESC C 0 0 does nothing", kEsc + bytes({'C', 0, 0}) + "A\f", {11 * kIn}, {{'A', kLeft, 0}}},
      {"ESC ( C: in 1/360 in",
       kEsc + bytes({'(', 'C', 2, 0, 0x38, 0x04}) + "A\f",
       {3 * kIn},
       {{'A', kLeft, 0}}},
      {"the line that sets the length is the top of form",
       "\n\n" + kEsc + bytes({'C', 0, 3}) + "A",
       {3 * kIn},
       {{'A', kLeft, 0}}},
      {"ESC N: the last lines skipped",
       kEsc + bytes({'N', 6}) + "A" + std::string(60, '\n') + "B",
       {11 * kIn, 11 * kIn},
       {{'B', kLeft, 0}}},
      {"ESC O cancels ESC N",
       kEsc + bytes({'N', 6}) + kEsc + "OA" + std::string(60, '\n') + "B",
       {11 * kIn},
       {{'A', kLeft, 0}, {'B', kLeft, 60 * kLine}}},
      {"ESC ( c: top and bottom margins",
       kEsc + bytes({'(', 'c', 4, 0, 0x68, 1, 0x10, 0x0E}) + "A\fB",
       {11 * kIn, 11 * kIn},
       {{'B', kLeft, kIn}}},
      {"ESC ( V: down from the top margin",
       kEsc + bytes({'(', 'V', 2, 0, 0xD0, 2}) + "A",
       {11 * kIn},
       {{'A', kLeft, 2 * kIn}}},
      {"ESC ( v: down from here",
       "\n" + kEsc + bytes({'(', 'v', 2, 0, 60, 0}) + "A",
       {11 * kIn},
       {{'A', kLeft, kLine + 360}}},
      {"ESC @ on a printed page keeps the head where it is",
       "A\n" + kEsc + "@B",
       {11 * kIn},
       {{'A', kLeft, 0}, {'B', kLeft, kLine}}},
      {"ESC @ on a blank page: this line is the top of form",
       "\n" + kEsc + "@B",
       {11 * kIn},
       {{'B', kLeft, 0}}},
      {"VT past the last tab is a form feed",
       kEsc + bytes({'B', 2, 0}) + "\v\vA",
       {11 * kIn, 11 * kIn},
       {{'A', kLeft, 0}}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::EscpRun run = runEscp(c.stream);
    std::vector<int> lengths;
    for (const Page& page : run.pages) {
      lengths.push_back(page.length);
      // The paper is 8.5 in wide whatever its length. The product is taken first, as 17 / 2 alone
      // would be cut to 8: 2160 * 17 / 2 is 18360.
      EXPECT_EQ(page.width, kIn * 17 / 2);
    }
    EXPECT_EQ(lengths, c.lengths);
    std::vector<Placed> last;
    // The stream of bare line feeds makes no page, and back() on an empty vector is undefined. The
    // list then stays empty and matches the empty one of the row.
    if (!run.pages.empty()) {
      for (const Glyph& g : run.pages.back().glyphs) last.push_back({g.character, g.x, g.y});
    }
    EXPECT_EQ(last, c.lastMarks);
    EXPECT_EQ(cutThatDiffers(c.stream), "");
  }
}

// A band of bit-image columns, as placed on the page.
struct ImageCase {
  const char* name;
  // A pointer to one of the model constants. The same command can differ by model: mode 1 of ESC *
  // has its dots 1/60 in apart on the 24-pin and 1/72 in on the 9-pin.
  const Model* model;
  std::string stream;
  int x;
  // Page units from one column to the next, 2160 divided by the density: 12 at 180 dpi, 27 at 80
  // dpi, 36 at 60 dpi.
  int columnPitch;
  // Page units from one dot to the dot below it: 6 for 1/360 in, 12 for 1/180, 30 for 1/72 and 36
  // for 1/60.
  int dotPitch;
  // Fixes how many bytes a column takes, rounded up to whole bytes: 3 for 24 dots, 6 for 48, and 2
  // for the nine dots of ESC ^, where the ninth is the high bit of the second byte.
  int dotsPerColumn;
  // The bytes column by column, from the top down within a column, as they were sent. The highest
  // bit is the uppermost dot.
  std::vector<std::uint8_t> columns;
  // The image moves the print position by its columns times their pitch: three columns at 180 dpi
  // take it 36 units on.
  int xAfter;  // where the character after it is printed
  // Differs from 0 just where the image has used up the line and the character after it wraps.
  int yAfter = 0;
};

TEST(EscpCommands, PrintsBitImagesInTheirDensities) {
  // Three bytes that tell orientation apart: the top dot alone, the bottom dot alone, and a full
  // byte. They make three columns of 8 dots or a single one of 24, and a9 makes three of 24.
  const std::string a3 = bytes({0x80, 0x01, 0xFF});
  const std::string a9 = a3 + a3 + a3;
  const std::vector<std::uint8_t> c3 = {0x80, 0x01, 0xFF};
  const std::vector<std::uint8_t> c9 = {0x80, 0x01, 0xFF, 0x80, 0x01, 0xFF, 0x80, 0x01, 0xFF};
  const std::vector<std::uint8_t> c6 = {0x80, 0x01, 0xFF, 0x80, 0x01, 0xFF};
  // The count in a command is of columns, not bytes, so ESC * 39 with a count of 3 is followed by
  // nine bytes. With ESC Q 1 the line is 216 units wide and takes six of the nine columns of 36.
  // The other three are dropped but still have to be read as image data, or they would be taken
  // for text.
  const ImageCase cases[] = {
      {"ESC * 39: 180 dpi, 24 dots", &kModel24Pin, kEsc + bytes({'*', 39, 3, 0}) + a9, kLeft, 12,
       12, 24, c9, kLeft + 36},
      {"ESC * 40: 360 dpi", &kModel24Pin, kEsc + bytes({'*', 40, 3, 0}) + a9, kLeft, 6, 12, 24, c9,
       kLeft + 18},
      {"ESC * 71: 180 dpi, 48 dots 1/360 in apart", &kModel24Pin,
       kEsc + bytes({'*', 71, 1, 0}) + a3 + a3, kLeft, 12, 6, 48, c6, kLeft + 12},
      {"ESC * 72: 360 dpi, 48 dots", &kModel24Pin, kEsc + bytes({'*', 72, 1, 0}) + a3 + a3, kLeft,
       6, 6, 48, c6, kLeft + 6},
      {"ESC * 73: 360 dpi, 48 dots", &kModel24Pin, kEsc + bytes({'*', 73, 1, 0}) + a3 + a3, kLeft,
       6, 6, 48, c6, kLeft + 6},
      {"ESC * 32: 60 dpi, 24 dots", &kModel24Pin, kEsc + bytes({'*', 32, 1, 0}) + a3, kLeft, 36, 12,
       24, c3, kLeft + 36},
      {"ESC * 38: 90 dpi", &kModel24Pin, kEsc + bytes({'*', 38, 1, 0}) + a3, kLeft, 24, 12, 24, c3,
       kLeft + 24},
      {"ESC * 33: 120 dpi", &kModel24Pin, kEsc + bytes({'*', 33, 1, 0}) + a3, kLeft, 18, 12, 24, c3,
       kLeft + 18},
      {"ESC K: 60 dpi, 8 dots 1/60 in apart", &kModel24Pin, kEsc + bytes({'K', 3, 0}) + a3, kLeft,
       36, 36, 8, c3, kLeft + 108},
      {"ESC L: 120 dpi", &kModel24Pin, kEsc + bytes({'L', 3, 0}) + a3, kLeft, 18, 36, 8, c3,
       kLeft + 54},
      {"ESC Y: 120 dpi", &kModel24Pin, kEsc + bytes({'Y', 3, 0}) + a3, kLeft, 18, 36, 8, c3,
       kLeft + 54},
      {"ESC Z: 240 dpi", &kModel24Pin, kEsc + bytes({'Z', 3, 0}) + a3, kLeft, 9, 36, 8, c3,
       kLeft + 27},
      {"ESC * 4: 80 dpi", &kModel24Pin, kEsc + bytes({'*', 4, 3, 0}) + a3, kLeft, 27, 36, 8, c3,
       kLeft + 81},
      {"ESC * 6: 90 dpi", &kModel24Pin, kEsc + bytes({'*', 6, 3, 0}) + a3, kLeft, 24, 36, 8, c3,
       kLeft + 72},
      {"ESC ? reassigns ESC K", &kModel24Pin,
       kEsc + bytes({'?', 'K', 3}) + kEsc + bytes({'K', 3, 0}) + a3, kLeft, 9, 36, 8, c3,
       kLeft + 27},
      {"after text, from the print position", &kModel24Pin, "AB" + kEsc + bytes({'K', 3, 0}) + a3,
       kLeft + 2 * kCol, 36, 36, 8, c3, kLeft + 2 * kCol + 108},
      {"pieces that continue each other are one band", &kModel24Pin,
       kEsc + bytes({'*', 39, 1, 0}) + a3 + kEsc + bytes({'*', 39, 2, 0}) + a3 + a3, kLeft, 12, 12,
       24, c9, kLeft + 36},
      {"columns past the right margin are dropped",
       &kModel24Pin,
       kEsc + bytes({'Q', 1}) + kEsc + bytes({'K', 9, 0}) + a9,
       kLeft,
       36,
       36,
       8,
       {0x80, 0x01, 0xFF, 0x80, 0x01, 0xFF},
       kLeft,
       kLine},  // at the margin: the next one wraps
      {"9-pin ESC * 1: 120 dpi, 1/72 in apart", &kModel9Pin, kEsc + bytes({'*', 1, 3, 0}) + a3,
       kLeft, 18, 30, 8, c3, kLeft + 54},
      {"9-pin ESC * 5: 72 dpi", &kModel9Pin, kEsc + bytes({'*', 5, 3, 0}) + a3, kLeft, 30, 30, 8,
       c3, kLeft + 90},
      {"9-pin ESC * 7: 144 dpi", &kModel9Pin, kEsc + bytes({'*', 7, 3, 0}) + a3, kLeft, 15, 30, 8,
       c3, kLeft + 45},
      {"9-pin ESC ^: nine dots, two bytes a column",
       &kModel9Pin,
       kEsc + bytes({'^', 1, 2, 0, 0xFF, 0x80, 0x01, 0x00}),
       kLeft,
       18,
       30,
       9,
       {0xFF, 0x80, 0x01, 0x00},
       kLeft + 36},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The letter shows where the image left the print position. It also shows that the image took
    // exactly its own bytes: one too many would swallow it, one too few would print data as text.
    const std::string stream = c.stream + "A";
    const testing::EscpRun run = runEscp(stream, *c.model);
    ASSERT_EQ(run.pages.size(), 1u);
    // One image even for the row that sends its columns with two commands, since pieces that meet
    // and have the same density must be joined.
    ASSERT_EQ(run.pages[0].images.size(), 1u);
    const BitImage& image = run.pages[0].images[0];
    EXPECT_EQ(image.x, c.x);
    EXPECT_EQ(image.y, 0);
    EXPECT_EQ(image.columnPitch, c.columnPitch);
    EXPECT_EQ(image.dotPitch, c.dotPitch);
    EXPECT_EQ(image.dotsPerColumn, c.dotsPerColumn);
    EXPECT_EQ(image.columns, c.columns);
    // The last glyph, because one row prints text before its image.
    const Glyph& after = run.pages[0].glyphs.back();
    EXPECT_EQ(after.character, U'A');
    EXPECT_EQ(after.x, c.xAfter);
    EXPECT_EQ(after.y, c.yAfter);
    EXPECT_EQ(run.warnings.skipped, 0u);
    EXPECT_EQ(cutThatDiffers(stream, *c.model), "");
  }
}

// A picture written as bands of bit images, with the feeds a raster driver sends between them,
// and read back dot for dot from the marks.
using Picture = std::vector<std::string>;  // rows of '#' (a dot) and '.'

// Writes a picture as a raster driver would, in bands as high as the head, and is undone by
// readBack(). The picture needs at least one row, as the first gives the width, and the rows must
// be equally long.
std::string bands(const Picture& picture, const Model& model) {
  const bool ninePin = model.pins == 9;
  // The 9-pin bands use eight pins, one byte a column. The feed of 24/216 in is then exactly eight
  // dots of 1/72 in, so the bands meet without a gap or an overlap.
  const int dots = ninePin ? 8 : 24;
  const int width = static_cast<int>(picture[0].size());
  std::string stream;
  // Each turn sends one band, returns to the left margin and feeds. The return is needed because
  // an image leaves the print position at its right end and ESC J keeps the column. A picture of
  // 30 rows takes two bands of 24 dots or four of 8; in both cases the last holds just rows 24 to
  // 29.
  for (std::size_t top = 0; top < picture.size(); top += dots) {
    // The width goes out as low byte and high byte, and counts columns whatever their height.
    stream += kEsc + bytes({'*', ninePin ? 1 : 39, width & 0xFF, width >> 8});
    for (int column = 0; column < width; ++column) {
      for (int byte = 0; byte < dots / 8; ++byte) {
        int value = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const std::size_t row = top + byte * 8 + bit;
          // Rows below the picture are sent as blanks: the command has announced full columns, and
          // missing bytes would be made up from the commands that follow. The uppermost row of a
          // byte goes into its highest bit.
          if (row < picture.size() && picture[row][column] == '#') value |= 0x80 >> bit;
        }
        stream += static_cast<char>(value);
      }
    }
    // 24 dots of 1/180 in, or 8 of 1/72 in (24/216 in).
    stream += "\r" + kEsc + bytes({'J', 24});
  }
  return stream;
}

// Turns the placed images back into rows of dots, from positions and pitches alone, so an image
// put in the wrong place gives a different picture. Dots are added to a blank grid; where two
// images overlap, either can set one.
Picture readBack(const Page& page, int rows, int columns) {
  Picture picture(rows, std::string(columns, '.'));
  for (const BitImage& image : page.images) {
    // Rounds up to whole bytes: 24 dots give 3, 9 dots give 2.
    const int bytesPerColumn = (image.dotsPerColumn + 7) / 8;
    for (int column = 0; column < image.columnCount(); ++column) {
      for (int dot = 0; dot < image.dotsPerColumn; ++dot) {
        // Column 2, dot 13 of a 24-dot image is in byte 2 * 3 + 13 / 8 = 7, under the mask 0x80 >>
        // 5.
        const std::uint8_t byte = image.columns[column * bytesPerColumn + dot / 8];
        if (!(byte & (0x80 >> dot % 8))) continue;
        const int x = (image.x - kLeft) / image.columnPitch + column;
        // The band's own offset is counted in rows: the second 24-pin band lies at 24/180 in, or
        // 288 units, so its dot 5 is row (288 + 60) / 12 = 29.
        const int y = (image.y + dot * image.dotPitch) / image.dotPitch;
        // The divisions above round towards zero and would hide an image that lies between two
        // grid positions. The remainders catch that, and the bounds keep the write within the
        // picture.
        if (y < rows && x < columns && (image.x - kLeft) % image.columnPitch == 0 &&
            image.y % image.dotPitch == 0) {
          picture[y][x] = '#';
        } else {
          // Records a failure and goes on, so the remaining dots are still looked at. The fatal
          // ASSERT macros cannot be used here, as they need a function that returns void.
          ADD_FAILURE() << "a dot off the grid at column " << column << ", dot " << dot;
        }
      }
    }
  }
  return picture;
}

TEST(EscpCommands, BandsOfBitImagesComeBackAsThePicture) {
  // 30 rows: one band and a part of a second for the 24-pin, four for the 9-pin.
  Picture picture;
  // The pattern makes different mistakes visible: the frame shows lost edges, the diagonal a
  // mirrored or shifted picture, and the blocks a mix-up of the bytes within a column.
  for (int row = 0; row < 30; ++row) {
    std::string line;
    for (int column = 0; column < 40; ++column) {
      const bool frame = row == 0 || row == 29 || column == 0 || column == 39;
      // Runs from column 5 in row 0 to column 34 in row 29, so it crosses the seams between bands
      // on both models.
      const bool diagonal = column == row + 5;
      // Blocks of three rows by four columns, set where their numbers add up to a multiple of
      // five. Row 3, column 16 is block 1 and 4, so it is a dot.
      const bool stripe = (row / 3 + column / 4) % 5 == 0;
      line += frame || diagonal || stripe ? '#' : '.';
    }
    picture.push_back(line);
  }
  for (const Model* model : {&kModel24Pin, &kModel9Pin}) {
    SCOPED_TRACE(model->name);
    const std::string stream = bands(picture, *model);
    const testing::EscpRun run = runEscp(stream, *model);
    ASSERT_EQ(run.pages.size(), 1u);
    EXPECT_EQ(readBack(run.pages[0], 30, 40), picture);
    // Compared with a default Warnings, so any kind of warning fails, not just a skipped command.
    EXPECT_EQ(run.warnings, Warnings{});
    EXPECT_EQ(cutThatDiffers(stream, *model), "");
  }
}

// One or more raster commands and what they must leave on the page, colour included. The test puts
// the command for graphics mode in front of the stream.
struct RasterCase {
  const char* name;
  std::string stream;  // after ESC ( G 1, then "A"
  // Whole rasters are compared: position, column and row pitch, dots per row, bytes, and the
  // colour where it is not the default. Rows sent one at a time count as one raster when each lies
  // exactly one row pitch below the last.
  std::vector<RasterImage> rasters;
  // The left edge plus the dots of a row times their pitch: 12 dots of 6 units end 72 units on.
  // After TIFF mode's exit the character is expected at the left margin again.
  int xAfter;
};

// ESC/P 2 raster graphics: ESC . c v h m nL nH in graphics mode, v and h in 1/3600 in.
TEST(EscpCommands, PrintsRasterGraphicsInGraphicsMode) {
  const std::string graphics = kEsc + bytes({'(', 'G', 1, 0, 1});
  // The pitches come first for down, then for across, in 1/3600 in, or 0.6 page units: 10 is 6
  // units, 20 is 12 and 5 is 3. A row of 12 dots fills two bytes, the last four bits unused. In
  // the run-length rows a count above 0x80 repeats the next byte, 0xFE three times, while 2 takes
  // the next three bytes as they are. Those six bytes make the two rows of 24 dots announced.
  const RasterCase cases[] = {
      {"ESC . 0: rows as they are, 360 dpi",
       kEsc + bytes({'.', 0, 10, 10, 2, 12, 0, 0xFF, 0xF0, 0x81, 0x10}),
       {{kLeft, 0, 6, 6, 12, {0xFF, 0xF0, 0x81, 0x10}}},
       kLeft + 72},
      {"ESC . 0: 180 dpi down, 720 dpi across",
       kEsc + bytes({'.', 0, 20, 5, 1, 8, 0, 0xAA}),
       {{kLeft, 0, 3, 12, 8, {0xAA}}},
       kLeft + 24},
      {"ESC . 1: runs repeated and as they are",
       kEsc + bytes({'.', 1, 10, 10, 2, 24, 0, 0xFE, 0x55, 2, 1, 2, 3}),
       {{kLeft, 0, 6, 6, 24, {0x55, 0x55, 0x55, 1, 2, 3}}},
       kLeft + 144},
      {"rows sent one by one below each other are one raster",
       kEsc + bytes({'.', 0, 10, 10, 1, 8, 0, 0x0F, 13}) + kEsc + bytes({'(', 'v', 2, 0, 1, 0}) +
           kEsc + bytes({'.', 1, 10, 10, 1, 8, 0, 0, 0xF0}),
       {{kLeft, 0, 6, 6, 8, {0x0F, 0xF0}}},
       kLeft + 48},
      {"in the colour of ESC r",
       kEsc + bytes({'r', 2, 0x1B, '.', 0, 10, 10, 1, 8, 0, 0xFF}),
       {{kLeft, 0, 6, 6, 8, {0xFF}, 2}},
       kLeft + 48},
      {"after ESC ( $ and ESC ( U, where they put it",
       kEsc + bytes({'(', 'U', 1, 0, 5, 0x1B, '(', '$', 4, 0, 0xD0, 2, 0, 0}) + kEsc +
           bytes({'.', 0, 10, 10, 1, 8, 0, 0x01}),
       {{kLeft + kIn, 0, 6, 6, 8, {0x01}}},
       kLeft + kIn + 48},
      {"ESC . 2: TIFF mode's transfers, moves and exit",
       kEsc + bytes({'.',  2,    10,   10,   1,
                     0,    0,    0x22, 0xFF, 0x0F,  // #XFER of 2 bytes: 0F repeated twice
                     0x62,                          // #MOVY 2 rows, back to the start
                     0x41,                          // #MOVX one byte
                     0x31, 2,    0xFE, 0x33,        // #XFER, its count in a byte: 33 33 33
                     0xE5, 0x4F,                    // #MOVXDOT, #MOVX -1 dot
                     0x83, 0x20,                    // #COLR, #XFER of nothing
                     0xE3}),
       {{kLeft, 0, 6, 6, 16, {0x0F, 0x0F}}, {kLeft + 48, 12, 6, 6, 24, {0x33, 0x33, 0x33}}},
       kLeft},
  };
  for (const RasterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = graphics + c.stream + "A";
    const testing::EscpRun run = runEscp(stream);
    ASSERT_EQ(run.pages.size(), 1u);
    // Fails on a missing or an extra raster as well, so the rows sent one by one must really have
    // been joined.
    EXPECT_EQ(run.pages[0].rasters, c.rasters);
    ASSERT_FALSE(run.pages[0].glyphs.empty());
    EXPECT_EQ(run.pages[0].glyphs.back().x, c.xAfter);
    EXPECT_EQ(run.warnings, Warnings{});
    EXPECT_EQ(cutThatDiffers(stream), "");
  }
}

// ESC 3 and ESC J count in 1/216 in on this model and ESC A in 1/72 in, where the 24-pin takes
// 1/180 and 1/60. Read in the 24-pin's units, ESC 3 36 would give 432 page units instead of 360.
TEST(EscpCommands, NinePinFeedsInItsOwnUnits) {
  const struct {
    std::string setup;
    int y;
  } cases[] = {
      {kEsc + bytes({'3', 36}), 360},          // 36/216 in
      {kEsc + bytes({'A', 12}), 360},          // 12/72 in
      {kEsc + bytes({'J', 36}), 360 + kLine},  // then the LF's 1/6 in
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    // The line feed makes the spacing visible: ESC 3 and ESC A move nothing by themselves, while
    // ESC J has already fed its 360 units, to which the LF adds a line.
    const testing::EscpRun run = runEscp(c.setup + "\nA", kModel9Pin);
    const std::vector<Glyph> glyphs = glyphsOf(run);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].y, c.y) << c.setup;
    // Nine pins 1/72 in apart make a character 1/8 in high, or 270 units.
    EXPECT_EQ(glyphs[0].height, kIn / 8);
  }
}

// A 9-pin printer's letter quality has Roman and Sans Serif only: ESC k of another face leaves
// the one selected, where the 24-pin prints it.
TEST(EscpCommands, NinePinHasTheFacesOfItsNearLetterQuality) {
  const struct {
    int k;
    Typeface nine, twentyFour;
  } cases[] = {{0, Typeface::Roman, Typeface::Roman},
               {1, Typeface::SansSerif, Typeface::SansSerif},
               {2, Typeface::SansSerif, Typeface::Courier},
               {7, Typeface::SansSerif, Typeface::Orator}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    // Face 1 is selected first, so that a refused ESC k is seen to keep the face before it: Sans
    // Serif stays, where a fall back to the default would give Roman. ESC x 1 has to come with it,
    // as draft prints its own face whatever ESC k says.
    const std::string stream = kEsc + bytes({'x', 1, 0x1B, 'k', 1, 0x1B, 'k', c.k}) + "A";
    // at() throws if nothing was printed, which fails the test instead of reading past the end.
    EXPECT_EQ(glyphsOf(runEscp(stream, kModel9Pin)).at(0).face, c.nine);
    EXPECT_EQ(glyphsOf(runEscp(stream)).at(0).face, c.twentyFour);
  }
}

}  // namespace
}  // namespace quill::escp
