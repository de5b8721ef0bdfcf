// What a printer makes of every byte this program sends, read back through the ESC/P interpreter:
// each of the 37 entries changes what its label says and nothing else, and a text printed with
// --text comes out as the text it was.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "escp/interpreter.h"
#include "printer/printer_commands.h"
#include "printer/printer_text.h"
#include "support/escp_run.h"
#include "support/printer_bytes.h"

namespace quill {
namespace {

using escp::PrinterState;
using escp::Script;
using escp::Typeface;

// The wire bytes of one entry: each line, then CR LF.
std::string entryBytes(int choice) {
  // Built from the same command table the program uses, so a change to an entry's bytes there
  // reaches these tests by itself.
  std::string bytes;
  for (const PrinterLine& line : printerCommand(choice).lines()) {
    bytes.append(line.bytes().begin(), line.bytes().end());
    bytes += "\r\n";
  }
  return bytes;
}

// The fields of two states that differ, named, for a failure that says what an entry changed.
std::string differences(const PrinterState& a, const PrinterState& b) {
  // Lists by hand the fields that PrinterState's == may find unequal. A field added to that struct
  // and its == needs a line here too, or a mismatch in it would fail with an empty message.
  std::ostringstream out;
  auto field = [&](const char* name, auto x, auto y) {
    // The unary plus promotes bools and character-sized integers to int, so a value of 10 prints
    // as "10" and not as a line feed. An enum class does not accept that operator, which is why
    // script, typeface, table and highBit come in already cast to int.
    if (x != y) out << name << ": " << +x << " != " << +y << "; ";
  };
  field("x", a.x, b.x);
  field("y", a.y, b.y);
  field("lineSpacing", a.lineSpacing, b.lineSpacing);
  field("pageLength", a.pageLength, b.pageLength);
  field("topMargin", a.topMargin, b.topMargin);
  field("bottomMargin", a.bottomMargin, b.bottomMargin);
  field("verticalTabCount", a.verticalTabCount, b.verticalTabCount);
  field("leftMargin", a.leftMargin, b.leftMargin);
  field("rightMargin", a.rightMargin, b.rightMargin);
  field("tabCount", a.tabCount, b.tabCount);
  field("pitch", a.pitch, b.pitch);
  field("proportional", a.proportional, b.proportional);
  field("condensed", a.condensed, b.condensed);
  field("doubleWidth", a.doubleWidth, b.doubleWidth);
  field("doubleWidthLine", a.doubleWidthLine, b.doubleWidthLine);
  field("doubleHeight", a.doubleHeight, b.doubleHeight);
  field("emphasized", a.emphasized, b.emphasized);
  field("doubleStrike", a.doubleStrike, b.doubleStrike);
  field("italic", a.italic, b.italic);
  field("underline", a.underline, b.underline);
  field("doubleHeightHeld", a.doubleHeightHeld, b.doubleHeightHeld);
  field("outline", a.outline, b.outline);
  field("shadow", a.shadow, b.shadow);
  field("script", static_cast<int>(a.script), static_cast<int>(b.script));
  field("letterQuality", a.letterQuality, b.letterQuality);
  field("typeface", static_cast<int>(a.typeface), static_cast<int>(b.typeface));
  field("table", static_cast<int>(a.table), static_cast<int>(b.table));
  field("nationalSet", a.nationalSet, b.nationalSet);
  field("characterSpace", a.characterSpace, b.characterSpace);
  field("upperControls", a.upperControls, b.upperControls);
  field("highBit", static_cast<int>(a.highBit), static_cast<int>(b.highBit));
  field("definedUnit", a.definedUnit, b.definedUnit);
  // These hold more than one number and are only named, not printed.
  if (a.tabColumns != b.tabColumns) out << "tabColumns; ";
  if (a.verticalTabs != b.verticalTabs) out << "verticalTabs; ";
  if (a.imageModes != b.imageModes) out << "imageModes; ";
  return out.str();
}

// The expected effect of one menu entry, written as an edit to the state the printer was in before
// it.
struct Entry {
  int choice;
  // What the entry's own bytes do, before the line ends that follow each of its lines.
  std::function<void(PrinterState&)> change;
  // Rows that leave this out expect no page to be ejected; entry 2 alone sets it, to 1.
  int pagesEjected = 0;
};

// Choosing a face is expected to turn letter quality on as well. Entry 37 undoes only that half,
// and leaves the typeface as it was.
void typeface(PrinterState& s, Typeface face) {
  s.letterQuality = true;
  s.typeface = face;
}

// Built on the first call and kept until the program ends, so the reference stays valid for both
// loops over the starts.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = {
      {1, [](PrinterState& s) { s = escp::initialState(escp::kModel24Pin); }},
      {2,
       [](PrinterState& s) {
         // This is only the form feed itself. The line ends added by the test then move y down
         // from the top margin.
         s.y = s.topMargin;
         // A new page releases the hold that ESC w 1 put on the first line. A plain line feed is
         // not expected to release it, so the test's line-end loop leaves this field alone.
         s.doubleHeightHeld = false;
       },
       1},
      {3, [](PrinterState& s) { s.y += s.lineSpacing; }},
      {4, [](PrinterState& s) { s.lineSpacing = escp::kUnitsPerInch / 6; }},
      {5, [](PrinterState& s) { s.lineSpacing = escp::kUnitsPerInch / 8; }},
      {6, [](PrinterState& s) { s.lineSpacing = escp::kUnitsPerInch / 18; }},
      {7, [](PrinterState& s) { s.condensed = false, s.pitch = 10; }},
      {8, [](PrinterState& s) { s.condensed = false, s.pitch = 12; }},
      {9, [](PrinterState& s) { s.condensed = false, s.pitch = 15; }},
      {10, [](PrinterState& s) { s.condensed = true; }},
      {11, [](PrinterState& s) { s.pitch = 12, s.condensed = true; }},
      {12, [](PrinterState& s) { s.doubleWidth = true; }},
      {13, [](PrinterState& s) { s.doubleWidth = false; }},
      // On a page's first line ESC w 1 leaves that line single and doubles the ones after it.
      {14,
       [](PrinterState& s) {
         // Neither start moves the paper, so y is still at the top margin when entry 14 arrives
         // and the hold is expected from both.
         s.doubleHeight = true;
         if (s.y == s.topMargin) s.doubleHeightHeld = true;
       }},
      {15, [](PrinterState& s) { s.doubleHeight = false; }},
      {16, [](PrinterState& s) { s.doubleStrike = true; }},
      {17, [](PrinterState& s) { s.doubleStrike = false; }},
      {18, [](PrinterState& s) { s.emphasized = true; }},
      {19, [](PrinterState& s) { s.emphasized = false; }},
      {20, [](PrinterState& s) { s.script = Script::Superscript; }},
      {21, [](PrinterState& s) { s.script = Script::Normal; }},
      {22, [](PrinterState& s) { s.script = Script::Subscript; }},
      {23, [](PrinterState& s) { s.script = Script::Normal; }},
      {24, [](PrinterState& s) { s.italic = true; }},
      {25, [](PrinterState& s) { s.italic = false; }},
      {26, [](PrinterState& s) { s.outline = false, s.shadow = false; }},
      {27, [](PrinterState& s) { s.outline = true, s.shadow = false; }},
      {28, [](PrinterState& s) { s.outline = false, s.shadow = true; }},
      {29, [](PrinterState& s) { s.outline = true, s.shadow = true; }},
      {30, [](PrinterState& s) { typeface(s, Typeface::Roman); }},
      {31, [](PrinterState& s) { typeface(s, Typeface::SansSerif); }},
      {32, [](PrinterState& s) { typeface(s, Typeface::Courier); }},
      {33, [](PrinterState& s) { typeface(s, Typeface::Prestige); }},
      {34, [](PrinterState& s) { typeface(s, Typeface::Script); }},
      {35, [](PrinterState& s) { typeface(s, Typeface::OcrB); }},
      {36, [](PrinterState& s) { typeface(s, Typeface::Orator); }},
      {37, [](PrinterState& s) { s.letterQuality = false; }},
  };
  return table;
}

// Two printers to send each entry to: one just reset, and one where every setting an entry
// can change is the other way (and a few no entry touches are set too).
const char* const kStartNames[] = {"after ESC @", "with everything changed"};
// Both starts are needed. After a reset, an entry that switches something off, such as 13 or 15,
// leaves the state unchanged and would pass even if it did nothing; the second start has those
// settings on. Neither stream may print text or feed paper, because the test expects empty pages.
std::string startBytes(int start) {
  if (start == 0) return testing::bytes({0x1B, '@'});
  return testing::bytes({0x1B, '3', 25,   0x0F, 0x1B, 'M', 0x1B, 'W',  1,   0x1B, 'w', 1,
                         0x1B, 'G', 0x1B, 'E',  0x1B, 'S', 1,    0x1B, '4', 0x1B, 'q', 3,
                         0x1B, 'x', 1,    0x1B, 'k',  6,   0x1B, '-',  1,   0x1B, 'R', 2,
                         0x1B, 'l', 2,    0x1B, 't',  0,   0x1B, ' ',  3});
}

// The expected state is the start's own state, edited by the entry's row and then by its line
// ends. Comparing the whole state, not just the field in the row, is what catches a side effect.
TEST(EscpEntries, EachChangesWhatItMustAndNothingElse) {
  // A command added to the menu without a row here stops the test, instead of going unchecked.
  ASSERT_EQ(entries().size(), printerCommands().size());
  for (int start = 0; start < 2; ++start) {
    // The start bytes run alone give the baseline, shared by the entries tried from that start.
    const testing::EscpRun before =
        testing::runEscp(startBytes(start), escp::kModel24Pin, {}, false);
    for (const Entry& entry : entries()) {
      SCOPED_TRACE("entry " + std::to_string(entry.choice) + ", " + kStartNames[start]);
      // The start is replayed in front of each entry, so no entry sees what an earlier one left
      // behind.
      const std::string stream = startBytes(start) + entryBytes(entry.choice);
      const testing::EscpRun after = testing::runEscp(stream, escp::kModel24Pin, {}, false);

      PrinterState expected = before.state;
      entry.change(expected);
      // The line ends come after the entry's change and use its new settings. Entry 3 sends LF,
      // then CR LF: its row adds one lineSpacing and this loop another, so y moves down by two.
      // Entry 4's line end already advances by its new sixth of an inch.
      for (std::size_t line = 0; line < printerCommand(entry.choice).lines().size(); ++line) {
        expected.x = expected.leftMargin;  // CR, then LF
        // One-line double width lasts until the line ends; doubleWidth, which entries 12 and 13
        // set, does not.
        expected.doubleWidthLine = false;
        expected.y += expected.lineSpacing;
      }
      EXPECT_TRUE(after.state == expected) << differences(after.state, expected);
      EXPECT_EQ(after.pages.size(), static_cast<std::size_t>(entry.pagesEjected));
      for (const escp::Page& page : after.pages) EXPECT_TRUE(page.empty());
      // The page not yet ejected is kept apart from the finished ones, so it needs its own check
      // for stray glyphs.
      EXPECT_TRUE(after.inProgress.empty());
      EXPECT_EQ(after.warnings, escp::Warnings{});
      EXPECT_EQ(testing::cutThatDiffers(stream), "");
    }
  }
}

// Here the settings pile up from one entry to the next, where the test above starts afresh for
// each.
TEST(EscpEntries, AllOfThemInARowPrintNothingAndAreAllUnderstood) {
  const testing::Bytes all = testing::allCommandBytes();
  const std::string stream(all.begin(), all.end());
  escp::Warnings warnings;
  const std::vector<escp::Page> pages =
      escp::interpret(testing::asBytes(stream), escp::kModel24Pin, &warnings);
  // The blank lines fed after that form feed must not count as a second page. This is an ASSERT
  // because pages[0] is read next.
  ASSERT_EQ(pages.size(), 1u);  // entry 2's form feed
  EXPECT_TRUE(pages[0].empty());
  EXPECT_EQ(warnings, escp::Warnings{});
}

// The text of --print --text, converted as the program converts it, printed as it was written.
TEST(EscpEntries, TextPrintedWithTextComesOutAsWritten) {
  const std::u32string lines[] = {U"Grüße, Ärger ½ £ ÿ", U"┌──┬──┐ ░▒▓ αΣ", U"\tTab"};
  // The same text with a different ending on each line: LF, CR LF, then a form feed.
  const std::string utf8 = "Grüße, Ärger ½ £ ÿ\n┌──┬──┐ ░▒▓ αΣ\r\n\tTab\fnext page\n";
  PrinterText converter;
  std::vector<std::uint8_t> out(PrinterText::maxOutput(utf8.size()) + 1);
  std::size_t n = converter.convert(testing::asBytes(utf8), out.data());
  // What finish writes goes right behind convert's output, and n grows to cover both. The buffer
  // is larger than that, so only its first n bytes are sent.
  n += converter.finish(out.data() + n);
  // A replaced character could not come back as written, so this failure is reported before any
  // page is compared.
  ASSERT_EQ(converter.replaced(), 0u);
  // The table must be selected before the text, since the codes for the accented letters and box
  // lines mean other characters in another table.
  std::string stream(std::begin(kSelectPc437), std::end(kSelectPc437));
  stream.append(out.begin(), out.begin() + n);

  const testing::EscpRun run = testing::runEscp(stream);
  ASSERT_EQ(run.pages.size(), 2u);
  std::u32string printed[3];
  for (const escp::Glyph& glyph : run.pages[0].glyphs) {
    const int line = glyph.y / (escp::kUnitsPerInch / 6);
    ASSERT_LT(line, 3);
    printed[line] += glyph.character;
  }
  EXPECT_EQ(printed[0], lines[0]);
  EXPECT_EQ(printed[1], lines[1]);
  // A tab moves the head and leaves no glyph, so only the letters are expected here.
  EXPECT_EQ(printed[2], U"Tab");
  // The tab shows in the distance instead. It moves to column 8, so T, a and b stand in columns 8,
  // 9 and 10. From G in column 0 to b is ten columns at 10 per inch, exactly one inch.
  EXPECT_EQ(run.pages[0].glyphs.back().x - run.pages[0].glyphs[0].x,
            (8 + 2) * escp::kUnitsPerInch / 10);
  std::u32string next;
  for (const escp::Glyph& glyph : run.pages[1].glyphs) next += glyph.character;
  EXPECT_EQ(next, U"next page");
  EXPECT_EQ(run.warnings, escp::Warnings{});
}

}  // namespace
}  // namespace quill
