#include "printer_app/text_sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace quill::printer_app {
namespace {

TEST(TextSniff, TextIsWhatHasNoControlCodesButLineEnds) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Invoice\r\n\tTotal\f", true},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x94\x80",
       true},
      {"cut at the end \xE2\x94", true},
      {"\x1B@ESC/P", false},
      {"\x1B%-12345X@PJL", false},
      {std::string("nul\0byte", 8), false},
      {"latin-1 \xFC", false},
      {"", false},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(looksLikeText({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}),
              text)
        << bytes;
  }
}

}  // namespace
}  // namespace quill::printer_app
