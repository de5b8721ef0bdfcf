/*
 * Feeds byte strings to the interpreter and checks the pages, the state and the warnings that come
 * out. Some tests drive an Interpreter directly, to look at the page in progress between feeds;
 * the others go through runEscp(), whose result holds the pages, the final state and the warnings
 * together. Expected positions are in page units of 1/2160 inch. Many streams end in a printable
 * letter, so that a command read one byte too short or too long shows up as a wrong glyph count or
 * position.
 */
#include "escp/interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/escp_run.h"

namespace quill::escp {
namespace {

using testing::asBytes;
using testing::bytes;
using testing::cutThatDiffers;
using testing::glyphsOf;
using testing::runEscp;

using namespace testing::escp_units;

// The form feed ends the first page with two glyphs, and C opens the second, which can be read
// through page() but reaches the sink at finish(). Its length is already filled in because a new
// page takes the page length in force when it starts.
TEST(Interpreter, KeepsThePageInProgressUntilItEnds) {
  std::vector<Page> pages;
  Interpreter printer([&](Page&& page) { pages.push_back(std::move(page)); });
  printer.feed(asBytes("AB\fC"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].glyphs.size(), 2u);
  ASSERT_EQ(printer.page().glyphs.size(), 1u);
  EXPECT_EQ(printer.page().glyphs[0].character, U'C');
  EXPECT_EQ(printer.page().length, 11 * kIn);
  EXPECT_EQ(printer.pagesDone(), 1u);
  printer.finish();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(printer.page().empty());
  // The state carries on after the end of a stream, as on paper.
  printer.feed(asBytes(kEsc + "M"));
  // Nothing was printed since the last finish(), so this one sends no page. That is why the count
  // below is 3 and not 4.
  printer.finish();
  printer.feed(asBytes("XY"));
  printer.finish();
  ASSERT_EQ(pages.size(), 3u);
  // ESC M selected 12 characters per inch before the previous finish(), and 2160 / 12 = 180 units,
  // so the second glyph shows that the pitch survived. At 10 per inch it would stand 216 units in.
  EXPECT_EQ(pages[2].glyphs[1].x, kLeft + 180);
  // Four bytes of AB, form feed and C, two of ESC M and two of XY: the offset runs on across
  // finish().
  EXPECT_EQ(printer.offset(), 8u);
}

TEST(Interpreter, ResetBringsBackTheStateOfTheModel) {
  // A mix of pitch, style, spacing, margin, table, tab and page length settings, so that a field
  // ESC @ forgot would differ from initialState(). No character is printed: a reset on a page with
  // marks keeps the vertical position, and the comparison would then fail for a good reason.
  const std::string everything = kEsc + "M" + kEsc + "E" + kEsc + bytes({'W', 1}) + kEsc +
                                 bytes({'3', 7}) + kEsc + bytes({'l', 3}) + kEsc + bytes({'t', 0}) +
                                 kEsc + bytes({'R', 2}) + kEsc + bytes({'D', 4, 0}) + kEsc +
                                 bytes({'C', 20}) + kEsc + ">";
  for (const Model* model : {&kModel24Pin, &kModel9Pin}) {
    const testing::EscpRun run = runEscp(everything + kEsc + "@", *model, {}, false);
    EXPECT_EQ(run.state, initialState(*model));
  }
}

// One command to skip, the name the warnings must give it, and the model that does not print it.
struct SkipCase {
  std::string command;
  std::string name;
  const Model* model = &kModel24Pin;
  // 2 because the test puts "xy" in front. The cases that first enter graphics mode with the six
  // bytes of ESC ( G 1 0 1 give 8, as the skipped ESC . follows those.
  std::uint64_t offset = 2;  // of the skipped command's ESC in the stream
};

// Commands this printer does not model are skipped whole, their parameters and data included,
// and the first is named with its offset.
TEST(Interpreter, SkipsWhatItDoesNotModelByItsLength) {
  // Data bytes are mostly letters, so that any left unskipped would print. The lengths follow the
  // command even where the model cannot print it: ESC * 72 takes 6 bytes for its one column on the
  // 9-pin too. ESC & has a three-byte header and 3 bytes a column on the 24-pin, but one header
  // byte and 11 data bytes on the 9-pin. A raster step of 7/3600 in would be 4.2 page units.
  const SkipCase cases[] = {
      {kEsc + "y", "ESC y"},
      {kEsc + bytes({0x92}), "ESC 0x92"},
      {kEsc + bytes({'(', 'G', 1, 0, 7}), "ESC ( G"},  // no such mode
      {kEsc + bytes({'(', '^', 2, 0}) + "BC", "ESC ( ^"},
      {kEsc + bytes({'(', 'U', 1, 0, 7}), "ESC ( U"},  // 7/3600 in is no whole number of units
      // Raster graphics outside graphics mode, and in a density that is no whole number of units.
      {kEsc + bytes({'.', 0, 20, 20, 1, 16, 0, 0xFF, 0xFF}), "ESC . 0"},
      {kEsc + bytes({'(', 'G', 1, 0, 1, 0x1B, '.', 0, 7, 20, 1, 16, 0, 0xFF, 0xFF}), "ESC . 0",
       &kModel24Pin, 8},
      {kEsc + bytes({'.', 2, 20, 20, 1, 0, 0, 0x21, 0xAA, 0xE3}), "ESC . 2"},
      {kEsc + bytes({'(', 'G', 1, 0, 1, 0x1B, '.', 2, 20, 20, 1, 0, 0, 0x21, 0xAA, 0x99}),
       "ESC . 2", &kModel24Pin, 8},
      {kEsc + bytes({'.', 1, 20, 20, 2, 16, 0, 0xFD, 0xAA}), "ESC . 1"},  // one run of 4
      {kEsc + bytes({'.', 1, 20, 20, 2, 16, 0, 3, 'B', 'C', 'D', 'E'}),
       "ESC . 1"},  // 4 as they are
      {kEsc + bytes({'&', 0, 'A', 'B', 0, 2, 0}) + "BCDEFG" + bytes({0, 1, 0}) + "BCD", "ESC & 0"},
      {kEsc + bytes({'&', 0, 'A', 'A', 0}) + "BCDEFGHIJKL", "ESC & 0", &kModel9Pin},
      {kEsc + bytes({'*', 72, 1, 0}) + "BCDEFG", "ESC * 72", &kModel9Pin},
      {kEsc + bytes({'*', 74, 1, 0}) + "BCDEFG", "ESC * 74"},
      {kEsc + bytes({'*', 39, 1, 0}) + "BCD", "ESC * 39", &kModel9Pin},
      {kEsc + bytes({'^', 0, 2, 0}) + "BCDE", "ESC ^ 0"},  // a 9-pin command
      {kEsc + bytes({'+', 20}), "ESC + 20", &kModel9Pin},
      {kEsc + bytes({'e', 0, 8}), "ESC e 0"},
      {kEsc + bytes({'b', 1, 5, 10, 0}), "ESC b 1"},
      {kEsc + bytes({'t', 2}), "ESC t 2"},
      {kEsc + bytes({'(', 't', 3, 0, 1, 99, 0}), "ESC ( t"},  // a table this printer lacks
      {kEsc + bytes({'(', 't', 3, 0, 4, 3, 0}), "ESC ( t"},   // no slot 4
      {kEsc + bytes({'(', 't', 4, 0, 1, 3, 0, 0}), "ESC ( t"},
      {kEsc + bytes({'r', 7}), "ESC r 7"},
      {kEsc + bytes({':', 0, 0, 0}), "ESC : 0"},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = "xy" + c.command + "A";
    const testing::EscpRun run = runEscp(stream, *c.model);
    const std::vector<Glyph> glyphs = glyphsOf(run);
    // Three glyphs, x, y and A, and A in the third column: the skipped command neither printed a
    // byte of its own nor moved the print position.
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[2].character, U'A');
    EXPECT_EQ(glyphs[2].x, kLeft + 2 * kCol);
    EXPECT_EQ(run.warnings.skipped, 1u);
    EXPECT_EQ(commandName({run.warnings.firstSkipped.data(), run.warnings.firstSkippedSize}),
              c.name);
    EXPECT_EQ(run.warnings.firstSkippedOffset, c.offset);
    EXPECT_EQ(cutThatDiffers(stream, *c.model), "");
  }
}

TEST(Interpreter, TakesCommandsWithoutAMarkQuietly) {
  // These are known commands whose effect leaves no trace on the page, which is different from
  // being skipped: the whole Warnings value must stay at its defaults. The single glyph shows that
  // their parameters were consumed.
  for (const std::string& command :
       {kEsc + bytes({'U', 1}), kEsc + "<", kEsc + "8", kEsc + "9", kEsc + bytes({0x19, 1}),
        kEsc + bytes({'i', 1}), kEsc + bytes({'s', 1}), bytes({0x07, 0x11, 0x13}),
        kEsc + bytes({'(', 'G', 1, 0, 1}), kEsc + bytes({'(', 'i', 1, 0, 1}),
        kEsc + bytes({'(', 'e', 2, 0, 0, 2})}) {
    const testing::EscpRun run = runEscp(command + "A");
    EXPECT_EQ(run.warnings, Warnings{}) << command;
    EXPECT_EQ(glyphsOf(run).size(), 1u) << command;
  }
}

TEST(Interpreter, DropsACommandTheStreamEndsIn) {
  {
    // The stream stops before the two count bytes, so the length of the image is not known yet,
    // but the name already includes the m that was read.
    const testing::EscpRun run = runEscp("A" + kEsc + bytes({'*', 39}));
    EXPECT_EQ(run.warnings.skipped, 1u);
    EXPECT_EQ(commandName({run.warnings.firstSkipped.data(), run.warnings.firstSkippedSize}),
              "ESC * 39");
    EXPECT_EQ(run.warnings.firstSkippedOffset, 1u);
    ASSERT_EQ(run.pages.size(), 1u);
    EXPECT_EQ(run.pages[0].glyphs.size(), 1u);
  }
  {
    // Half an image is not printed, nor the half it would have added to the band before it.
    const std::string band = kEsc + bytes({'*', 39, 2, 0}) + "BCDEFG";
    // The second band promises 4 columns, 12 bytes, and gets 5. It starts where the first one ends
    // and so was being added to that image, which must shrink back to its own 2 columns.
    const testing::EscpRun run = runEscp("A" + band + kEsc + bytes({'*', 39, 4, 0}) + "BCDEF");
    ASSERT_EQ(run.pages.size(), 1u);
    ASSERT_EQ(run.pages[0].images.size(), 1u);
    EXPECT_EQ(run.pages[0].images[0].columnCount(), 2);
    EXPECT_EQ(run.warnings.skipped, 1u);
  }
  {
    // Only one byte of the command exists, so the recorded name is one byte long.
    const testing::EscpRun run = runEscp("A" + kEsc);
    EXPECT_EQ(commandName({run.warnings.firstSkipped.data(), run.warnings.firstSkippedSize}),
              "ESC");
  }
}

TEST(Interpreter, CapsTheMarksOfAPage) {
  // Overprinting without end: the page keeps what fits, counts the rest, and the next page
  // takes marks again.
  std::vector<Page> pages;
  Interpreter printer([&](Page&& page) { pages.push_back(std::move(page)); });
  const std::string block = [] {
    std::string text;
    // CR returns to the left margin without a line feed on this model, so the glyphs pile up on
    // one line of one page and no page is ejected during the loop.
    for (int i = 0; i < 4096; ++i) text += "A\r";
    return text;
  }();
  // 819200 glyphs. Where a Glyph takes 32 bytes, the 16 MiB hold 524288 of them and the other
  // 294912 are counted as dropped, so the limit is really reached.
  const std::uint64_t fed = 4096 * 200;
  for (int i = 0; i < 200; ++i) printer.feed(asBytes(block));
  // Counted before the form feed below, which replaces the page with an empty one.
  const std::size_t kept = printer.page().glyphs.size();
  EXPECT_LE(kept * sizeof(Glyph), Interpreter::kMaxPageBytes);
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(printer.warnings().droppedMarks, fed - kept);
  printer.feed(asBytes("\fB"));
  printer.finish();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].glyphs.size(), 1u);

  // Bit images count their data.
  Interpreter graphics([](Page&&) {});
  // The count bytes 0x40 0x0B make 64 + 11 * 256 = 2880 columns of 3 bytes, 8640 bytes a band.
  // 2100 bands come to about 18.1 million bytes, above the limit of about 16.8 million, while
  // their BitImage structs alone would stay far below it.
  std::string band = kEsc + bytes({'*', 40, 0x40, 0x0B}) + std::string(2880 * 3, '\x55') + "\r";
  for (int i = 0; i < 2100; ++i) graphics.feed(asBytes(band));
  std::size_t bytes = 0;
  for (const BitImage& image : graphics.page().images)
    bytes += sizeof(BitImage) + image.columns.size();
  EXPECT_LE(bytes, Interpreter::kMaxPageBytes);
  EXPECT_GT(graphics.warnings().droppedMarks, 0u);
  // The CR after each band ends the line, so no band joins the one before it, and each is either
  // an image of its own or one dropped mark.
  EXPECT_EQ(graphics.page().images.size() + graphics.warnings().droppedMarks, 2100u);
}

TEST(Interpreter, DescribesItsWarnings) {
  Warnings warnings;
  EXPECT_EQ(describe(warnings), "");
  warnings.skipped = 2;
  warnings.firstSkipped = {0x1B, '(', 'G'};
  warnings.firstSkippedSize = 3;
  warnings.firstSkippedOffset = 41;
  warnings.droppedMarks = 3;
  EXPECT_EQ(describe(warnings),
            "2 commands skipped, the first ESC ( G at byte 41; 3 marks dropped from full pages");
  // A single command takes the singular and loses "the first", and a count of zero leaves its
  // clause out.
  warnings.skipped = 1;
  warnings.droppedMarks = 0;
  EXPECT_EQ(describe(warnings), "1 command skipped, ESC ( G at byte 41");
  // A space would be invisible in the name, so it is written SP; the byte 4 is no printable
  // character and appears as a number.
  const std::uint8_t space[] = {0x1B, ' ', 4};
  EXPECT_EQ(commandName(space), "ESC SP 4");
}

}  // namespace
}  // namespace quill::escp
