/*
 * Follows a job's vendor attributes through to printer bytes and printed words, with no printer or
 * server involved. Most tests pass a map of names and values through setupOf, which gives it to
 * readTextSetup as a lookup, and then check the resulting setup or what setupEntries and textTable
 * make of it. Labels are checked from the outside: readStrings parses the strings file back, and
 * the options listing is searched line by line. The last test works in hundredths of a millimetre,
 * where 2540 make an inch.
 */
#include "printer_app/job_setup.h"

#include <gtest/gtest.h>

#include <map>

#include "printer/printer_commands.h"

namespace quill::printer_app {
namespace {

// Plays the part of a job. A name missing from the map gives nothing, so readTextSetup leaves that
// attribute at its default, and a test needs to name only what it changes.
TextSetup setupOf(const std::map<std::string, std::string>& values, bool draft = false,
                  std::vector<std::string>* ignored = nullptr) {
  return readTextSetup(
      [&](std::string_view name) -> std::optional<std::string> {
        // The map is keyed by std::string with the plain comparator, so the view is copied into a
        // string to be looked up.
        const auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
      },
      draft, ignored);
}

TEST(JobSetup, EachValueOfEachAttributeSendsItsMenuEntry) {
  // The expected list is complete and ordered, so an entry too many or in the wrong place fails as
  // surely as a wrong one.
  struct Case {
    std::map<std::string, std::string> values;
    bool draft;
    std::vector<int> entries;
  };
  // The first row is the baseline: no attributes give face 30, pitch 7 and spacing 4. A change of
  // face, pitch or spacing replaces its own number, while a mode or a style adds one after the
  // three. The last row shows that naming the defaults adds nothing.
  const std::vector<Case> cases = {
      {{}, false, {30, 7, 4}},
      {{{"escp-typeface", "sans-serif"}}, false, {31, 7, 4}},
      {{{"escp-typeface", "courier"}}, false, {32, 7, 4}},
      {{{"escp-typeface", "prestige"}}, false, {33, 7, 4}},
      {{{"escp-typeface", "script"}}, false, {34, 7, 4}},
      {{{"escp-typeface", "ocr-b"}}, false, {35, 7, 4}},
      {{{"escp-typeface", "orator"}}, false, {36, 7, 4}},
      {{{"escp-typeface", "courier"}}, true, {37, 7, 4}},  // draft quality: the Draft face
      {{{"escp-pitch", "12"}}, false, {30, 8, 4}},
      {{{"escp-pitch", "15"}}, false, {30, 9, 4}},
      {{{"escp-pitch", "17"}}, false, {30, 10, 4}},
      {{{"escp-pitch", "20"}}, false, {30, 11, 4}},
      {{{"escp-line-spacing", "8"}}, false, {30, 7, 5}},
      {{{"escp-emphasized", "true"}}, false, {30, 7, 4, 18}},
      {{{"escp-double-strike", "true"}}, false, {30, 7, 4, 16}},
      {{{"escp-italic", "true"}}, false, {30, 7, 4, 24}},
      {{{"escp-character-style", "outline"}}, false, {30, 7, 4, 27}},
      {{{"escp-character-style", "shadow"}}, false, {30, 7, 4, 28}},
      {{{"escp-character-style", "outline-shadow"}}, false, {30, 7, 4, 29}},
      {{{"escp-emphasized", "false"}, {"escp-character-style", "normal"}}, false, {30, 7, 4}},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so that a name noted for one case cannot show up in the next.
    std::vector<std::string> ignored;
    EXPECT_EQ(setupEntries(setupOf(c.values, c.draft, &ignored)), c.entries)
        << ::testing::PrintToString(c.values);
    EXPECT_TRUE(ignored.empty());
  }
}

TEST(JobSetup, AValueOutsideTheAttributesOwnKeepsTheDefaultAndIsNoted) {
  std::vector<std::string> ignored;
  // 11 is a number but no pitch on offer, and "yes" is not how a boolean is spelled here. The map
  // sorts its keys as italic, pitch, typeface, yet the names are expected as typeface, pitch,
  // italic: they are noted in the order of the attribute table.
  const TextSetup setup = setupOf(
      {{"escp-pitch", "11"}, {"escp-typeface", "comic"}, {"escp-italic", "yes"}}, false, &ignored);
  // Compares every field through the defaulted operator==, so a refused value that leaked into any
  // part of the setup would show.
  EXPECT_EQ(setup, TextSetup{});
  EXPECT_EQ(ignored, (std::vector<std::string>{"escp-typeface", "escp-pitch", "escp-italic"}));
}

// escp-code-page: every table by its keyword, the bytes that put it in force and the
// conversion into it; PC437 keeps the ESC t 1 that text jobs have always sent.
TEST(JobSetup, TheCodePageGivesItsTableBytesAndConversion) {
  // Walks the table of code pages itself, so a page added there is tested without a change here.
  for (const code_pages::CodePageInfo& info : code_pages::all()) {
    std::vector<std::string> ignored;
    const TextSetup setup =
        setupOf({{"escp-code-page", std::string(info.keyword)}}, false, &ignored);
    EXPECT_EQ(setup.codePage, info.page) << info.keyword;
    EXPECT_TRUE(ignored.empty());
    const TextTable table = textTable(setup);
    EXPECT_EQ(table.page, info.page);
    EXPECT_EQ(table.converter().codePage(), info.page);
    if (info.page == code_pages::CodePage::Pc437) {
      EXPECT_EQ(table.select, (Bytes{0x1B, 't', 1}));
    } else {
      EXPECT_EQ(table.select, selectCodePage(info.page)) << info.keyword;
    }
  }
  std::vector<std::string> ignored;
  // The keyword must match exactly: "cp850" is refused where "pc850" below is taken, and the page
  // stays PC437.
  EXPECT_EQ(setupOf({{"escp-code-page", "cp850"}}, false, &ignored).codePage,
            code_pages::CodePage::Pc437);
  EXPECT_EQ(ignored, std::vector<std::string>{"escp-code-page"});
  // Spells out one table's bytes, independently of selectCodePage: ESC ( t, the count of parameter
  // bytes as 3 and 0 (low byte first), the three parameters, then ESC t 1 to put table 1 in force.
  EXPECT_EQ(textTable(setupOf({{"escp-code-page", "pc850"}})).select,
            (Bytes{0x1B, '(', 't', 3, 0, 1, 3, 0, 0x1B, 't', 1}));
}

TEST(JobSetup, EntryBytesAreTheCommandTablesLinesWithoutLineEnds) {
  // Courier, 12 characters per inch and emphasized, as the cases above number them.
  const std::vector<int> entries = {32, 8, 18};
  Bytes expected;
  for (int entry : entries) {
    for (const PrinterLine& line : printerCommand(entry).lines()) {
      expected.insert(expected.end(), line.bytes().begin(), line.bytes().end());
    }
  }
  EXPECT_EQ(entryBytes(entries), expected);
  // The loop above takes its expectation from the command table, so this line fixes the actual
  // bytes of one entry: ESC x 1 and ESC k 2, with nothing between or after them.
  EXPECT_EQ(entryBytes(std::vector<int>{32}), (Bytes{27, 120, 1, 27, 107, 2}));
}

TEST(JobSetup, VendorAttributesOfferEveryValueTheMenuHas) {
  std::map<std::string, std::size_t> counts;
  for (const VendorAttribute& a : vendorAttributes()) counts[std::string(a.name)] = a.values.size();
  // Booleans count 0 because their value list is empty by definition, not because they offer
  // nothing.
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"escp-typeface", 7},
                                                        {"escp-pitch", 5},
                                                        {"escp-line-spacing", 2},
                                                        {"escp-emphasized", 0},
                                                        {"escp-double-strike", 0},
                                                        {"escp-italic", 0},
                                                        {"escp-character-style", 4},
                                                        {"escp-code-page", 8}}));
}

// A strings file read back: each line `"key" = "value";`, with \" and \\ escaped.
std::map<std::string, std::string> readStrings(const std::string& text) {
  std::map<std::string, std::string> pairs;
  std::size_t at = 0;
  // Reads one quoted string at `at`, appends it to `out` with the escapes undone and leaves `at`
  // just past the closing quote. Without an opening quote it gives false, and the loop below
  // stops.
  const auto quoted = [&](std::string& out) {
    if (text[at++] != '"') return false;
    for (; at < text.size() && text[at] != '"'; ++at) {
      // Steps over the backslash so that the next character is taken as it is: an escaped quote
      // joins the value instead of ending it.
      if (text[at] == '\\') ++at;
      out += text[at];
    }
    return text[at++] == '"';
  };
  while (at < text.size()) {
    std::string key, value;
    if (!quoted(key) || text.compare(at, 3, " = ") != 0) break;
    at += 3;
    if (!quoted(value) || text.compare(at, 2, ";\n") != 0) break;
    at += 2;
    pairs[key] = value;
  }
  // A line that breaks the form ends the loop early, so comparing the position with the size
  // catches it, where the pairs alone would merely look fewer.
  EXPECT_EQ(at, text.size()) << "not a strings file from " << at << ": " << text.substr(at, 40);
  return pairs;
}

TEST(JobSetup, TheStringsFileLabelsEveryAttributeAndEachOfItsValues) {
  const std::map<std::string, std::string> strings = readStrings(vendorStrings());
  // Counts one key for each attribute and one for each value, so that keys nobody asked for are
  // caught at the end. With the counts tested above that is 8 + 7 + 5 + 2 + 4 + 8 = 34.
  std::size_t expected = 0;
  for (const VendorAttribute& a : vendorAttributes()) {
    const std::string name(a.name);
    EXPECT_FALSE(a.label.empty()) << name;
    // std::map::at throws on a missing key; asking count first turns that into an ordinary failure
    // that shows "(none)".
    EXPECT_EQ(strings.count(name) ? strings.at(name) : "(none)", a.label);
    // Stops the test on a mismatch, as the loop below uses one index for both lists.
    ASSERT_EQ(a.valueLabels.size(), a.values.size()) << name;
    ++expected;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
      const std::string key = name + "." + std::string(a.values[i]);
      EXPECT_FALSE(a.valueLabels[i].empty()) << key;
      EXPECT_EQ(strings.count(key) ? strings.at(key) : "(none)", a.valueLabels[i]);
      ++expected;
    }
  }
  EXPECT_EQ(strings.size(), expected);
  EXPECT_EQ(strings.at("escp-typeface.ocr-b"), "OCR-B");
  EXPECT_EQ(strings.at("escp-character-style.outline-shadow"), "Outline and shadow");
  EXPECT_EQ(strings.at("escp-line-spacing"), "Line spacing");
}

TEST(JobSetup, TheOptionsListingMarksThePrintersDefaultElseTheTables) {
  // Gives a printer default for two attributes only. For the others the lookup returns nothing,
  // and the table's own default has to carry the mark.
  const std::string listing = vendorOptionsListing([](std::string_view name) {
    if (name == "escp-typeface") return std::optional<std::string>("ocr-b");
    if (name == "escp-italic") return std::optional<std::string>("true");
    return std::optional<std::string>();
  });
  const auto line = [&](const std::string& start) {
    // The newline and four spaces tie the match to the start of a value's line; `at + 5` below
    // skips those same five characters.
    const std::size_t at = listing.find("\n    " + start);
    if (at == std::string::npos) return std::string("(no line " + start + ")");
    const std::size_t end = listing.find('\n', at + 1);
    std::string found = listing.substr(at + 5, end - at - 5);
    // The labels stand in one column: the spaces before one are not the point here.
    const std::size_t gap = found.find("  ");
    // Two spaces in a row end the option, because the option itself holds single ones, as in "-o
    // escp-pitch=10 (default)".
    return found.substr(0, gap) + " | " + found.substr(found.find_first_not_of(' ', gap));
  };
  EXPECT_EQ(line("-o escp-typeface=ocr-b"), "-o escp-typeface=ocr-b (default) | OCR-B");
  // The mark has moved to ocr-b, so the table's default face must stand without it.
  EXPECT_EQ(line("-o escp-typeface=roman"), "-o escp-typeface=roman | Roman");
  EXPECT_EQ(line("-o escp-pitch=10"), "-o escp-pitch=10 (default) | 10 characters per inch");
  EXPECT_EQ(line("-o escp-italic=true"), "-o escp-italic=true (default) | On");
  EXPECT_EQ(line("-o escp-italic=false"), "-o escp-italic=false | Off");
  EXPECT_EQ(line("-o escp-character-style=outline-shadow"),
            "-o escp-character-style=outline-shadow | Outline and shadow");
  EXPECT_NE(listing.find("\n  Typeface (escp-typeface):\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\n  Line spacing (escp-line-spacing):\n"), std::string::npos);
}

TEST(JobSetup, PaperGivesColumnsLinesAndPageLength) {
  // In inches: letter is 8.5 by 11, the fanfold 14.875 wide, the eurofanfold 12 long and the last
  // one 22 long.
  const PaperSize letter{21590, 27940}, a4{21000, 29700}, fanfold{37783, 27940},
      eurofanfold{21590, 30480}, long22{21590, 55880};
  EXPECT_EQ(columnsFor(letter, 10), 80);
  EXPECT_EQ(columnsFor(letter, 12), 96);
  EXPECT_EQ(columnsFor(letter, 15), 120);
  // Exactly 17 to the inch would give 136 columns in 8 inches. 137 needs at least 17.125, so the
  // pitch called 17 is a little finer than its name.
  EXPECT_EQ(columnsFor(letter, 17), 137);
  EXPECT_EQ(columnsFor(letter, 20), 160);
  EXPECT_EQ(columnsFor(a4, 10), 80);
  // Wider than 10 inches, so the wide carriage's 13.6 inches count: 136 columns, not the 148 that
  // the paper itself would hold.
  EXPECT_EQ(columnsFor(fanfold, 10), 136);
  EXPECT_EQ(columnsFor(PaperSize{7620, 27940}, 10), 30);  // 3 in wide paper
  EXPECT_EQ(linesFor(letter, 6), 66);
  EXPECT_EQ(linesFor(letter, 8), 88);
  // 29700 / 2540 is 11.69 inches, or 70.2 lines at 6 to the inch; the part line is dropped.
  EXPECT_EQ(linesFor(a4, 6), 70);
  EXPECT_EQ(linesFor(eurofanfold, 6), 72);
  EXPECT_EQ(pageLengthBytes(letter, 6), (Bytes{27, 'C', 66}));
  EXPECT_EQ(pageLengthBytes(eurofanfold, 8), (Bytes{27, 'C', 96}));
  // 176 lines do not fit ESC C n: the length goes in whole inches, and the lines follow it.
  EXPECT_EQ(pageLengthBytes(long22, 8), (Bytes{27, 'C', 0, 22}));
  EXPECT_EQ(linesFor(long22, 8), 176);
}

}  // namespace
}  // namespace quill::printer_app
