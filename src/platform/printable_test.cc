#include "platform/printable.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(Printable, EscapesEveryControlAndKeepsText) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"cups:lx", "cups:lx"},
      {"\x1b]2;owned\x07", "\\e]2;owned\\x07"},
      {"\x1b[2J", "\\e[2J"},
      {"a\nquillmnu: forged", "a\\nquillmnu: forged"},
      {"tab\there\rback", "tab\\there\\rback"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"K\xc3\xbc"
       "che \xe2\x94\x80",
       "K\xc3\xbc"
       "che \xe2\x94\x80"},  // ü and ─ stay
      {"c1 \xc2\x9b"
       "2J",
       "c1 \\u009b2J"},  // CSI as a C1 control
      // The C1 range's edges, and the first character past it (a no-break space), which stays.
      {"\xc2\x80|\xc2\x9f|\xc2\xa0", "\\u0080|\\u009f|\xc2\xa0"},
      {"bad \xff\xc3", "bad \\xff\\xc3"},  // not UTF-8, cut short
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      // The bidirectional controls, which reorder what follows them on the screen.
      {"job \xe2\x80\xaegnp.exe", "job \\u202egnp.exe"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xe2\x80\xa9 \xe2\x81\xaa", "\xe2\x80\xa9 \xe2\x81\xaa"},  // their neighbours stay
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quill
