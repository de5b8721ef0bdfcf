#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/script_run.h"

namespace quill {

void PrintTo(const KeyPress& key, std::ostream* os) {
  switch (key.kind) {
    case KeyPress::Kind::Char:
      *os << "Char(" << int{key.code} << ")";
      break;
    case KeyPress::Kind::Extended:
      *os << "Ext(" << int{key.code} << ")";
      break;
    case KeyPress::Kind::Break:
      *os << "Break";
      break;
    case KeyPress::Kind::Glyph:
      *os << "Glyph(" << int{key.code} << ")";
      break;
  }
}

namespace {

using Keys = std::vector<KeyPress>;

constexpr int kDelay = 50;
constexpr std::int64_t kMuchLater = 1'000'000;

KeyPress ch(int code) { return KeyPress::character(static_cast<std::uint8_t>(code)); }
KeyPress ext(int scan) { return KeyPress::extended(static_cast<std::uint8_t>(scan)); }

std::string visible(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\E";
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Keys drain(KeyDecoder& decoder, std::int64_t now) {
  Keys keys;
  while (std::optional<KeyPress> key = decoder.next(now)) keys.push_back(*key);
  return keys;
}

// Everything the bytes give, arriving in one read, once the decoder has waited out the delay.
Keys decodeAtOnce(std::string_view bytes) {
  KeyDecoder decoder(kDelay);
  decoder.feed(bytes, 0);
  Keys keys = drain(decoder, 0);
  for (KeyPress key : drain(decoder, kMuchLater)) keys.push_back(key);
  return keys;
}

// The same bytes arriving one read per byte, each well within the delay of the one before.
Keys decodeByteByByte(std::string_view bytes) {
  KeyDecoder decoder(kDelay);
  Keys keys;
  std::int64_t now = 0;
  for (char c : bytes) {
    decoder.feed(std::string_view(&c, 1), now);
    for (KeyPress key : drain(decoder, now)) keys.push_back(key);
    now += kDelay - 1;
  }
  for (KeyPress key : drain(decoder, kMuchLater)) keys.push_back(key);
  return keys;
}

void expectKeys(std::string_view bytes, const Keys& expected) {
  SCOPED_TRACE(visible(bytes));
  EXPECT_EQ(decodeAtOnce(bytes), expected);
  EXPECT_EQ(decodeByteByByte(bytes), expected);
}

struct Case {
  std::string bytes;
  Keys keys;
};

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) expectKeys(c.bytes, c.keys);
}

// ---- Terminfo ----------------------------------------------------------------------------------

// Terminfo string escapes (terminfo(5)): \E, ^X, \nnn, and the backslash letters.
std::string unescapeTerminfo(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '^' && i + 1 < text.size()) {
      char n = text[++i];
      out += n == '?' ? '\x7f' : static_cast<char>(n & 0x1f);
    } else if (c == '\\' && i + 1 < text.size()) {
      char n = text[++i];
      if (n >= '0' && n <= '7') {
        int v = 0;
        for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k, ++i) {
          v = v * 8 + (text[i] - '0');
        }
        --i;
        out += static_cast<char>(v == 0 ? 0x80 : v);
      } else {
        static const std::map<char, char> kLetters = {
            {'E', '\x1b'}, {'e', '\x1b'}, {'n', '\n'}, {'l', '\n'}, {'r', '\r'},
            {'t', '\t'},   {'b', '\b'},   {'f', '\f'}, {'s', ' '},
        };
        auto it = kLetters.find(n);
        out += it != kLetters.end() ? it->second : n;
      }
    } else {
      out += c;
    }
  }
  return out;
}

// The string capabilities of a terminal as `infocmp -1 -x` prints them; empty if not installed.
std::map<std::string, std::string> terminfoStrings(const std::string& name) {
  std::map<std::string, std::string> caps;
  std::istringstream listed(
      testing::runToEnd({.binary = "infocmp", .arguments = {"-1", "-x", name}}).out);
  for (std::string line; std::getline(listed, line);) {
    std::string_view text(line);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ',')) text.remove_suffix(1);
    std::size_t eq = text.find('=');
    if (text.empty() || text.front() == '#' || eq == std::string_view::npos) continue;
    caps.emplace(std::string(text.substr(0, eq)), unescapeTerminfo(text.substr(eq + 1)));
  }
  return caps;
}

// How a terminal numbers its function keys beyond F12.
enum class FunctionKeys {
  Xterm,  // kf13-24 Shift-, kf25-36 Ctrl-, kf37-48 Ctrl-Shift-, kf49-60 Alt-, kf61-63 Alt-Shift-
  ShiftF3Up,  // kf13-20 are Shift-F3..F10 (rxvt, the Linux console)
  None,       // kf13 and up are keys of the terminal's own keyboard (VT220)
};

struct Terminal {
  const char* name;
  FunctionKeys functionKeys;
};

std::optional<Keys> functionKeyExpected(int n, FunctionKeys style) {
  static constexpr int kPlain[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134};
  static constexpr int kShift[] = {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136};
  static constexpr int kCtrl[] = {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138};
  static constexpr int kAlt[] = {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140};
  if (n <= 12) return Keys{ext(kPlain[n - 1])};
  if (style == FunctionKeys::ShiftF3Up && n <= 20) return Keys{ext(kShift[n - 11])};
  if (style != FunctionKeys::Xterm) return std::nullopt;
  int key = (n - 1) % 12;
  switch ((n - 1) / 12) {
    case 1:
      return Keys{ext(kShift[key])};
    case 2:
    case 3:
      return Keys{ext(kCtrl[key])};  // Ctrl-Shift counts as Ctrl
    case 4:
      return Keys{ext(kAlt[key])};
    default:
      return Keys{};  // Alt-Shift has no PC code
  }
}

// What the key of a terminfo capability gives; nothing to check for capabilities of other keys.
std::optional<Keys> expectedFor(const std::string& cap, FunctionKeys style) {
  static const std::map<std::string, Keys> kEditing = {
      {"kcuu1", {ext(72)}}, {"kcud1", {ext(80)}}, {"kcub1", {ext(75)}}, {"kcuf1", {ext(77)}},
      {"khome", {ext(71)}}, {"kend", {ext(79)}},  {"kpp", {ext(73)}},   {"knp", {ext(81)}},
      {"kich1", {ext(82)}}, {"kdch1", {ext(83)}}, {"kcbt", {ext(15)}},  {"kcbt2", {ext(15)}},
      {"kbs", {ch(8)}},     {"kent", {ch(13)}},   {"ka1", {ext(71)}},   {"ka2", {ext(72)}},
      {"ka3", {ext(73)}},   {"kb1", {ext(75)}},   {"kb3", {ext(77)}},   {"kc1", {ext(79)}},
      {"kc2", {ext(80)}},   {"kc3", {ext(81)}},   {"kpZRO", {ext(82)}}, {"kpDOT", {ext(83)}},
      {"kpADD", {ch('+')}}, {"kpSUB", {ch('-')}}, {"kpMUL", {ch('*')}}, {"kpDIV", {ch('/')}},
      {"kb2", {}},          {"kp5", {}},          {"kbeg", {}},         {"kind", {}},
      {"kri", {}},
  };
  if (auto it = kEditing.find(cap); it != kEditing.end()) return it->second;
  std::smatch m;
  if (std::regex_match(cap, m, std::regex("kf([0-9]+)"))) {
    return functionKeyExpected(std::stoi(m[1]), style);
  }
  // Modified editing keys: no suffix is Shift, then xterm's 3 Alt, 4 Shift-Alt, 5 Ctrl,
  // 6 Ctrl-Shift, 7 Ctrl-Alt. Only Ctrl (and Ctrl-Shift as Ctrl) has PC codes, and not for all.
  static const std::map<std::string, int> kCtrlCode = {
      {"UP", 0},    {"DN", 0},    {"LFT", 115}, {"RIT", 116}, {"HOM", 119}, {"END", 117},
      {"PRV", 132}, {"NXT", 118}, {"IC", 0},    {"DC", 0},    {"BEG", 0},
  };
  if (std::regex_match(cap, m, std::regex("k(UP|DN|LFT|RIT|HOM|END|PRV|NXT|IC|DC|BEG)([3-7]?)"))) {
    int modifier = m[2].length() ? std::stoi(m[2]) : 2;
    int ctrl = kCtrlCode.at(m[1]);
    if ((modifier == 5 || modifier == 6) && ctrl != 0) return Keys{ext(ctrl)};
    return Keys{};
  }
  return std::nullopt;
}

class TerminfoKeys : public ::testing::TestWithParam<Terminal> {};

TEST_P(TerminfoKeys, EveryListedKeyDecodesToItsPcKey) {
  const Terminal& terminal = GetParam();
  std::map<std::string, std::string> caps = terminfoStrings(terminal.name);
  if (caps.empty()) GTEST_SKIP() << "no terminfo entry for " << terminal.name;
  for (const char* basic : {"kf1", "kcuu1", "kdch1", "kbs"}) {
    EXPECT_TRUE(caps.count(basic)) << basic << " missing: the entry was not read";
  }
  for (const auto& [cap, value] : caps) {
    std::optional<Keys> expected = expectedFor(cap, terminal.functionKeys);
    if (!expected || value.empty()) continue;
    SCOPED_TRACE(cap);
    expectKeys(value, *expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminfoKeys,
                         ::testing::Values(Terminal{"xterm", FunctionKeys::Xterm},
                                           Terminal{"xterm-256color", FunctionKeys::Xterm},
                                           Terminal{"vte-256color", FunctionKeys::Xterm},
                                           Terminal{"xterm-kitty", FunctionKeys::Xterm},
                                           Terminal{"alacritty", FunctionKeys::Xterm},
                                           Terminal{"tmux-256color", FunctionKeys::Xterm},
                                           Terminal{"screen-256color", FunctionKeys::Xterm},
                                           Terminal{"linux", FunctionKeys::ShiftF3Up},
                                           Terminal{"rxvt-unicode-256color",
                                                    FunctionKeys::ShiftF3Up},
                                           Terminal{"vt220", FunctionKeys::None}),
                         [](const ::testing::TestParamInfo<Terminal>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// ---- Sequences terminfo does not list
// ------------------------------------------------------------

TEST(KeyDecoder, CursorModesAndModifiersOfXterm) {
  expectAll({
      // Normal cursor mode (terminfo describes the application mode).
      {"\x1b[A", {ext(72)}},
      {"\x1b[B", {ext(80)}},
      {"\x1b[C", {ext(77)}},
      {"\x1b[D", {ext(75)}},
      {"\x1b[H", {ext(71)}},
      {"\x1b[F", {ext(79)}},
      {"\x1bOH", {ext(71)}},
      {"\x1b[1~", {ext(71)}},
      {"\x1b[4~", {ext(79)}},
      // CSI 1 ; m X and CSI n ; m ~ with 2 Shift, 3 Alt, 5 Ctrl, 6 Ctrl-Shift.
      {"\x1b[1;5H", {ext(119)}},
      {"\x1b[5;5~", {ext(132)}},
      {"\x1b[1;2P", {ext(84)}},
      {"\x1b[15;3~", {ext(108)}},
      {"\x1b[24;2~", {ext(136)}},
      {"\x1b[23;5~", {ext(137)}},
      {"\x1b[24;3~", {ext(140)}},
      {"\x1b[15;6~", {ext(98)}},
      {"\x1b[1;6D", {ext(115)}},
      // No PC code: Ctrl-Alt, Meta, Shift-Alt, Shift-Up, Alt-Home, Ctrl-Del, Ctrl-Shift-Up.
      {"\x1b[1;7P", {}},
      {"\x1b[1;9P", {}},
      {"\x1b[1;4P", {}},
      {"\x1b[1;2A", {}},
      {"\x1b[1;3H", {}},
      {"\x1b[3;5~", {}},
      {"\x1b[1;6A", {}},
  });
}

TEST(KeyDecoder, RxvtSuffixesAndAltPrefix) {
  expectAll({
      {"\x1b[11^", {ext(94)}},   // Ctrl-F1
      {"\x1b[23$", {ext(135)}},  // Shift-F11
      {"\x1b[24@", {ext(138)}},  // Ctrl-Shift-F12 counts as Ctrl-F12
      {"\x1b[25^", {ext(96)}},   // Ctrl with Shift-F3
      {"\x1b[34~", {ext(93)}},   // Shift-F10
      {"\x1b[7^", {ext(119)}},
      {"\x1b[6^", {ext(118)}},
      {"\x1b[7$", {}},  // Shift-Home
      {"\x1b[2^", {}},  // Ctrl-Ins
      {"\x1b[a", {}},   // Shift-Up
      {"\x1bOc", {ext(116)}},
      {"\x1bOd", {ext(115)}},
      {"\x1bOa", {}},  // Ctrl-Up
      // Alt with a key that sends a sequence: ESC + the sequence.
      {"\x1b\x1b[11~", {ext(104)}},
      {"\x1b\x1b[24~", {ext(140)}},
      {"\x1b\x1bOQ", {ext(105)}},
      {"\x1b\x1b[A", {}},
      {"\x1b\x1b[5^", {}},  // Ctrl-Alt-PgUp
  });
}

TEST(KeyDecoder, SingleKeysWithOwnCodes) {
  expectAll({
      {"\x1b[[A", {ext(59)}},
      {"\x1b[[C", {ext(61)}},
      {"\x1b[[E", {ext(63)}},
      {"\x1b[[F", {}},
      {"\x1b[Z", {ext(15)}},
      {"\x1b\t", {ext(15)}},
      {std::string(1, '\0'), {ext(3)}},
      // The keypad 5 is dropped in every form.
      {"\x1b[E", {}},
      {"\x1bOE", {}},
      {"\x1b[G", {}},
      {"\x1bOu", {}},
      {"\x1b[1;5E", {}},
      // Application keypad: Enter and the operators only unmodified.
      {"\x1bOM", {ch(13)}},
      {"\x1bOj", {ch('*')}},
      {"\x1b[1;5M", {}},
  });
}

TEST(KeyDecoder, AltWithLettersDigitsAndOtherKeys) {
  expectAll({
      {"\x1bq", {ext(16)}},
      {"\x1bp", {ext(25)}},
      {"\x1b"
       "a",
       {ext(30)}},
      {"\x1bl", {ext(38)}},
      {"\x1bz", {ext(44)}},
      {"\x1bm", {ext(50)}},
      {"\x1bQ", {ext(16)}},
      {"\x1b"
       "1",
       {ext(120)}},
      {"\x1b"
       "9",
       {ext(128)}},
      {"\x1b"
       "0",
       {ext(129)}},
      {"\x1b-", {ext(130)}},
      {"\x1b=", {ext(131)}},
      // ESC O alone is Alt-O once nothing follows.
      {"\x1bO", {ext(24)}},
      {"\x1bO\r", {ext(24), ch(13)}},
      // Alt with a key that has no PC code gives nothing, not the key.
      {"\x1b;x", {ch('x')}},
      {"\x1b\x7f", {}},
      {"\x1b\r", {}},
      {"\x1b\x01", {}},
      {"\x1b\xc3\xa9", {}},
      {"\x1b\x1b", {}},
  });
}

// ---- Ordinary keys ------------------------------------------------------------------------------

TEST(KeyDecoder, ControlBytesAndBackspace) {
  for (int code = 1; code < 32; ++code) {
    if (code != 27) expectKeys(std::string(1, static_cast<char>(code)), {ch(code)});
  }
  expectAll({
      {"\x7f", {ch(8)}},
      {"\b", {ch(8)}},
      {"aZ ~", {ch('a'), ch('Z'), ch(' '), ch('~')}},
  });
}

TEST(KeyDecoder, Utf8BecomesCodePage437) {
  expectAll({
      {"\u00e9", {ch(130)}},
      {"\u00bd", {ch(171)}},
      {"\u2592", {ch(177)}},
      {"\u00a0", {ch(255)}},
      {"\u2302", {ch(127)}},
      // Text whose code is a control code stays text: heart, section, note, arrow, pilcrow.
      {"\u2665\u00a7\u266a\u2190\u00b6\u25d8",
       {KeyPress::glyph(3), KeyPress::glyph(21), KeyPress::glyph(13), KeyPress::glyph(27),
        KeyPress::glyph(20), KeyPress::glyph(8)}},
      {"x\u20acy", {ch('x'), ch('y')}},  // no code page 437 code
      {"x\U0001F600y", {ch('x'), ch('y')}},
      // Invalid: stray continuation, overlong forms, a surrogate, past U+10FFFF, bytes never used.
      {"x\x80y", {ch('x'), ch('y')}},
      {"\xc0\x80", {}},
      {"\xc1\xbf", {}},
      {"\xe0\x80\x80", {}},
      {"\xf0\x80\x80\x80", {}},
      {"\xed\xa0\x80", {}},
      {"\xf4\x90\x80\x80", {}},
      {"\xf5\xfe\xff", {}},
      // A character cut short: the good byte after it survives; an unfinished one at the end goes.
      {"\xc3"
       "A",
       {ch('A')}},
      {"\xe2\x96"
       "A",
       {ch('A')}},
      {"\u00e9\xc3", {ch(130)}},
  });
}

// ---- The terminal's reply to the cursor style query ---------------------------------------------

struct Decoded {
  Keys keys;
  std::optional<int> style;
};

// The bytes in two reads, split after `split` bytes, the second well within the delay.
Decoded decodeSplit(std::string_view bytes, std::size_t split) {
  KeyDecoder decoder(kDelay);
  decoder.feed(bytes.substr(0, split), 0);
  Keys keys = drain(decoder, 0);
  decoder.feed(bytes.substr(split), kDelay - 1);
  for (KeyPress key : drain(decoder, kMuchLater)) keys.push_back(key);
  return {keys, decoder.cursorStyleReply()};
}

TEST(KeyDecoder, TheCursorStyleReplyIsTakenOutWhereverItIsSplit) {
  const struct {
    std::string bytes;
    Keys keys;
    std::optional<int> style;
  } cases[] = {
      {"a\x1bP1$r2 q\x1b\\b", {ch('a'), ch('b')}, 2},
      {"\x1bP1$r6 q\x1b\\", {}, 6},
      {"\x1bP1$r q\x1b\\", {}, 1},         // DECSCUSR's parameter left out is 1
      {"\x1bP0$r2 q\x1b\\", {}, 2},        // the status digit of older xterms, reversed
      {"\x1bP0$r\x1b\\x", {ch('x')}, -1},  // refused: no style named
      {"\x1bP1$r9 q\x1b\\", {}, -1},
      {"\x1bP1$r0;1m\x1b\\", {}, -1},  // a reply about something else
      // Not a reply: Alt-P, then what followed as keys.
      {"\x1bPx", {ext(25), ch('x')}, std::nullopt},
      {"\x1bP12x", {ext(25), ch('1'), ch('2'), ch('x')}, std::nullopt},
      {"\x1bP1$x", {ext(25), ch('1'), ch('$'), ch('x')}, std::nullopt},
      {"\x1bP", {ext(25)}, std::nullopt},
      // A reply broken off: the byte that cannot be in it is a key again.
      {"\x1bP1$r2 q\r", {ch(13)}, std::nullopt},
      {"\x1bP1$r2 q\x1b[A", {ext(72)}, std::nullopt},
      // Too long to be the reply: dropped to the end of its text, then keys again.
      {"\x1bP1$r" + std::string(40, '7') + " q\x1b\\z", {ch('z')}, std::nullopt},
      {"\x1bP1$r" + std::string(26, '7') + "\x1b\\z", {ch('z')}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(visible(c.bytes));
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      Decoded got = decodeSplit(c.bytes, split);
      EXPECT_EQ(got.keys, c.keys) << "split after " << split;
      EXPECT_EQ(got.style, c.style) << "split after " << split;
    }
    EXPECT_EQ(decodeByteByByte(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, KeysAroundTheReplyKeepTheirOrderAndTheLatestReplyCounts) {
  KeyDecoder decoder(kDelay);
  decoder.feed("1\x1bP1$r4 q\x1b\\2\x1b", 0);
  decoder.feed("[A\x1bP1$r", 10);
  EXPECT_EQ(decoder.cursorStyleReply(), 4);
  decoder.feed("0 q\x1b\\3", 20);
  EXPECT_EQ(drain(decoder, 20), (Keys{ch('1'), ch('2'), ext(72), ch('3')}));
  EXPECT_EQ(decoder.cursorStyleReply(), 0);
  decoder.reset();
  EXPECT_EQ(decoder.cursorStyleReply(), 0) << "a fact of the terminal, not a key waiting";
}

// ---- Time ---------------------------------------------------------------------------------------

TEST(KeyDecoder, LoneEscIsEscOnlyAfterTheDelay) {
  KeyDecoder decoder(kDelay);
  decoder.feed("\x1b", 100);
  EXPECT_EQ(decoder.next(100), std::nullopt);
  EXPECT_EQ(decoder.deadline(), 100 + kDelay);
  EXPECT_EQ(decoder.next(100 + kDelay - 1), std::nullopt);
  EXPECT_EQ(decoder.next(100 + kDelay), ch(27));
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(decoder.next(kMuchLater), std::nullopt);
}

// The terminal skips the clock while the decoder is idle, so idle must cover every state in which
// next() could still give a key or end one at its deadline.
TEST(KeyDecoder, IdleOnlyWithNothingWaitingHeldOrBeingSkipped) {
  KeyDecoder decoder(kDelay);
  EXPECT_TRUE(decoder.idle());
  decoder.feed("a", 0);
  EXPECT_FALSE(decoder.idle()) << "a key waiting";
  EXPECT_EQ(decoder.next(0), ch('a'));
  EXPECT_TRUE(decoder.idle());
  decoder.feed("\x1b", 10);
  EXPECT_FALSE(decoder.idle()) << "a lone ESC held";
  EXPECT_EQ(decoder.next(10 + kDelay), ch(27));
  EXPECT_TRUE(decoder.idle());
  // Past the longest sequence kept, the rest is dropped up to its final byte.
  decoder.feed("\x1b[" + std::string(KeyDecoder::kMaxSequence + 8, '1'), 20);
  EXPECT_EQ(decoder.heldBytes(), 0u);
  EXPECT_FALSE(decoder.idle()) << "inside an overlong sequence";
  EXPECT_EQ(decoder.next(20 + kDelay), std::nullopt);
  EXPECT_TRUE(decoder.idle());
}

TEST(KeyDecoder, BytesWithinTheDelayJoinAndBytesAfterItDoNot) {
  struct Step {
    std::string bytes;
    std::int64_t at;
  };
  const std::vector<std::pair<std::vector<Step>, Keys>> cases = {
      {{{"\x1b", 0}, {"[A", kDelay - 1}}, {ext(72)}},
      {{{"\x1b", 0}, {"[A", kDelay}}, {ch(27), ch('['), ch('A')}},
      {{{"\x1b[", 0}, {"A", kDelay}}, {ch('A')}},  // the unfinished CSI is swallowed
      {{{"\x1b", 0}, {"\x1b", kDelay}}, {ch(27), ch(27)}},
      {{{"\x1b[1", 0}, {"5", kDelay - 1}, {"~", 2 * kDelay - 2}}, {ext(63)}},
      {{{"\xc3", 0}, {"\xa9", kDelay - 1}}, {ch(130)}},
      {{{"\xc3", 0}, {"\xa9", kDelay}}, {}},
  };
  for (const auto& [steps, expected] : cases) {
    KeyDecoder decoder(kDelay);
    for (const Step& step : steps) decoder.feed(step.bytes, step.at);
    EXPECT_EQ(drain(decoder, kMuchLater), expected) << visible(steps[0].bytes);
  }
}

TEST(KeyDecoder, DeadlineFollowsTheLastByteOfAPendingSequence) {
  KeyDecoder decoder(kDelay);
  decoder.feed("a", 0);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed("\x1b[", 10);
  decoder.feed("1", 30);
  EXPECT_EQ(decoder.deadline(), 30 + kDelay);
  decoder.feed("~", 40);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(drain(decoder, 40), (Keys{ch('a'), ext(71)}));
}

// ---- Unknown and malformed input ----------------------------------------------------------------

TEST(KeyDecoder, UnknownAndMalformedSequencesAreSwallowedWhole) {
  const std::string overlong = "\x1b[" + std::string(40, '1') + ";" + std::string(40, '2');
  expectAll({
      {"a\x1b[99~b", {ch('a'), ch('b')}},
      {"a\x1b[?1;2cb", {ch('a'), ch('b')}},
      {"a\x1b[200~b", {ch('a'), ch('b')}},
      {"a\x1b[24;80Rb", {ch('a'), ch('b')}},  // a cursor position report, not F3
      {"a\x1b[2Ab", {ch('a'), ch('b')}},
      {"a\x1b[1;2;3Hb", {ch('a'), ch('b')}},
      {"a\x1b[1:5Ab", {ch('a'), ch('b')}},
      {"a\x1b[27;5;9~b", {ch('a'), ch('b')}},
      {"a\x1b[ qb", {ch('a'), ch('b')}},
      {"a\x1b[1 2~b", {ch('a'), ch('b')}},
      {"a\x1b[$~b", {ch('a'), ch('b')}},
      {"a\x1bOzb", {ch('a'), ch('b')}},
      {"a\x1b[5;0~b", {ch('a'), ch('b')}},
      // A byte that cannot be part of a sequence ends it and counts on its own.
      {"a\x1b[1\rb", {ch('a'), ch(13), ch('b')}},
      {"a\x1b[1\x1b[Ab", {ch('a'), ext(72), ch('b')}},
      // Too long: dropped up to its final byte, then decoding goes on.
      {overlong + "~b", {ch('b')}},
      {overlong + "\rb", {ch(13), ch('b')}},
  });
}

TEST(KeyDecoder, HeldBytesStayBoundedWhateverArrives) {
  KeyDecoder decoder(kDelay);
  std::string flood = "\x1b[" + std::string(1000, '7');
  for (char c : flood) {
    decoder.feed(std::string_view(&c, 1), 0);
    ASSERT_LT(decoder.heldBytes(), KeyDecoder::kMaxSequence);
  }
  decoder.feed(flood, 0);
  EXPECT_LT(decoder.heldBytes(), KeyDecoder::kMaxSequence);
  decoder.feed("~x", 0);
  EXPECT_EQ(drain(decoder, 0), Keys{ch('x')});
}

TEST(KeyDecoder, ResetDropsWaitingKeysAndHeldBytes) {
  KeyDecoder decoder(kDelay);
  decoder.feed("ab\x1b[1", 0);
  decoder.reset();
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed("5~", 1);
  EXPECT_EQ(drain(decoder, kMuchLater), (Keys{ch('5'), ch('~')}));
}

}  // namespace
}  // namespace quill
