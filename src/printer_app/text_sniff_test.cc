#include "printer_app/text_sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace quill::printer_app {
namespace {

// The span borrows the string's bytes, so a temporary passed here serves only until its statement
// ends.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(TextSniff, TextIsWhatHasNoControlCodesButLineEnds) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Invoice\r\n\tTotal\f", true},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x94\x80",
       true},
      {"cut at the end \xE2\x94", false},
      {"\x1B@ESC/P", false},
      {"\x1B%-12345X@PJL", false},
      {std::string("nul\0byte", 8), false},
      {"latin-1 \xFC", false},
      {"lone continuation \x80", false},
      // A lead byte where a continuation byte must stand: Latin-1 or binary, not UTF-8.
      {"lead for lead \xC3\xC3", false},
      {"box \xE2\x94\xC3\xBC", false},
      {"emoji \xF0\x9F\xE2\x94\x80", false},
      {"", false},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(looksLikeText(bytesOf(bytes)), text) << bytes;
}

// A report of plain lines with one command far down is not text, a character cut between two
// blocks is whole once the second comes, and a lead byte where the second block must continue
// a character is no text.
TEST(TextSniff, TheWholeDocumentDecidesWhateverItsBlocks) {
  std::string report;
  while (report.size() < 20000) report += "a plain line of the report\r\n";
  TextSniffer sniffer;
  sniffer.feed(bytesOf(report));
  EXPECT_TRUE(sniffer.wholeText());
  sniffer.feed(
      bytesOf("\x1B"
              "E BOLD \x1B"
              "F"));
  EXPECT_FALSE(sniffer.stillText());
  sniffer.feed(bytesOf("more text\n"));
  EXPECT_FALSE(sniffer.wholeText());

  TextSniffer split;
  split.feed(bytesOf("box \xE2\x94"));
  EXPECT_TRUE(split.stillText());
  EXPECT_FALSE(split.wholeText());
  split.feed(bytesOf("\x80"));
  EXPECT_TRUE(split.wholeText());

  TextSniffer leadForContinuation;
  leadForContinuation.feed(bytesOf("\xC3"));
  leadForContinuation.feed(bytesOf("\xC3"));
  EXPECT_FALSE(leadForContinuation.stillText());
}

}  // namespace
}  // namespace quill::printer_app
