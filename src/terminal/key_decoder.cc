// The decoder works on one key at a time at the front of the held bytes: it either finds the key
// complete (and knows how many bytes it took), or needs more bytes. Everything it cannot name is
// swallowed whole, so an unknown sequence never turns into typed characters.
#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"

namespace quill {
namespace {

constexpr char kEsc = '\x1b';

// Modifier bits as xterm encodes them in its parameter (value - 1).
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;
constexpr unsigned kMeta = 8;

// The PC keys that have extended codes, with the code alone and with each modifier (0: none).
enum class PcKey : std::uint8_t {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Home,
  Up,
  PgUp,
  Left,
  Right,
  End,
  Down,
  PgDn,
  Ins,
  Del
};

struct ScanCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<ScanCodes, 22> kScanCodes = {{
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
    {71, 0, 119, 0},    {72, 0, 0, 0},      {73, 0, 132, 0},      {75, 0, 115, 0},
    {77, 0, 116, 0},    {79, 0, 117, 0},    {80, 0, 0, 0},        {81, 0, 118, 0},
    {82, 0, 0, 0},      {83, 0, 0, 0},
}};

// A modified key the PC has no code for is dropped, never passed on as the plain key: the user
// pressed something else. Ctrl-Shift counts as Ctrl, the nearest the PC has.
std::optional<KeyPress> pcKey(PcKey key, unsigned mods) {
  if (mods & kCtrl) mods &= ~kShift;
  const ScanCodes& codes = kScanCodes[static_cast<std::size_t>(key)];
  std::uint8_t code = mods == 0        ? codes.plain
                      : mods == kShift ? codes.shift
                      : mods == kCtrl  ? codes.ctrl
                      : mods == kAlt   ? codes.alt
                                       : 0;
  if (code == 0) return std::nullopt;
  return KeyPress::extended(code);
}

// Alt with a letter gives the scan code of the letter's key; with a digit, - or =, the codes
// 120-131. Alt with anything else has no PC code.
std::optional<KeyPress> altKey(unsigned char c) {
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t kRowStart[] = {16, 30, 44};
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  for (std::size_t row = 0; row < 3; ++row) {
    std::size_t at = kRows[row].find(static_cast<char>(c));
    if (at != std::string_view::npos)
      return KeyPress::extended(static_cast<std::uint8_t>(kRowStart[row] + at));
  }
  if (c >= '1' && c <= '9') return KeyPress::extended(static_cast<std::uint8_t>(120 + (c - '1')));
  if (c == '0') return KeyPress::extended(129);
  if (c == '-') return KeyPress::extended(130);
  if (c == '=') return KeyPress::extended(131);
  return std::nullopt;
}

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8. Meta has no PC meaning.
std::optional<unsigned> modifierBits(int param) {
  if (param < 1 || param > 16) return std::nullopt;
  unsigned bits = static_cast<unsigned>(param - 1);
  if (bits & kMeta) return std::nullopt;
  return bits;
}

// Overlong: a control sequence too long to keep, dropped up to its final byte; OverlongText: a
// reply too long to keep, dropped up to the end of its text.
enum class Status { Incomplete, Done, Overlong, OverlongText };

// A reply's cursor style as the decoder keeps it: none named, or no reply at all.
constexpr int kNoStyleNamed = -1;
constexpr int kNotAReply = -2;

// What the bytes at the front make: `length` bytes that give `key` (or nothing), or a reply.
struct Unit {
  Status status;
  std::size_t length = 0;
  std::optional<KeyPress> key;
  int cursorStyle = kNotAReply;
};

Unit incomplete() { return {Status::Incomplete, 0, std::nullopt}; }
Unit overlong(std::size_t length, Status status = Status::Overlong) {
  return {status, length, std::nullopt};
}
Unit done(std::size_t length, std::optional<KeyPress> key = std::nullopt) {
  return {Status::Done, length, key};
}
Unit reply(std::size_t length, int cursorStyle) {
  return {Status::Done, length, std::nullopt, cursorStyle};
}

bool isFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool isParameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }

// Up to two numeric parameters; an empty one takes the default 1. Private markers (< = > ?),
// sub-parameters and longer lists belong to no key sequence.
struct Params {
  int count = 0;
  std::array<int, 2> value = {1, 1};
  bool explicitFirst = false;
};

std::optional<Params> parseParams(std::string_view text) {
  Params p;
  if (text.empty()) return p;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(';', start);
    std::string_view field =
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    if (p.count == 2) return std::nullopt;
    if (!field.empty()) {
      int v = 0;
      for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        v = std::min(v * 10 + (c - '0'), 10000);
      }
      p.value[p.count] = v;
      if (p.count == 0) p.explicitFirst = true;
    }
    ++p.count;
    if (end == std::string_view::npos) return p;
    start = end + 1;
  }
}

// A final byte looked up in a string of finals, giving the key at the same index.
template <std::size_t N>
std::optional<PcKey> lookUp(std::string_view finals, const std::array<PcKey, N>& keys, char c) {
  std::size_t at = finals.find(c);
  if (at == std::string_view::npos) return std::nullopt;
  return keys[at];
}

// The modifiers of a key that ends in a letter: [1;m]. Only 1 may come first: anything else is a
// report (a cursor position ends in R), not a key.
std::optional<unsigned> letterModifiers(const Params& p) {
  if (p.value[0] != 1) return std::nullopt;
  return modifierBits(p.count == 2 ? p.value[1] : 1);
}

// Keys that end in a letter: CSI/SS3 [1;m] X.
std::optional<PcKey> letterKey(char final) {
  using enum PcKey;
  static constexpr std::array kKeys = {Up, Down, Right, Left, Home, End, F1, F2, F3, F4};
  return lookUp("ABCDHFPQRS", kKeys, final);
}

// The application keypad without NumLock: SS3 w x y / t v / q r s / p n.
std::optional<PcKey> keypadKey(char final) {
  using enum PcKey;
  static constexpr std::array kKeys = {Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del};
  return lookUp("wxytvqrspn", kKeys, final);
}

// Keys numbered in CSI n ~. 1/4 are Home/End (VT220 Find/Select, as tmux, screen and the Linux
// console use them), 7/8 are rxvt's Home/End. 25-34 are the Shift-F3..F10 of rxvt and the Linux
// console; their Shift-F1/F2 (23/24) are xterm's F11/F12, which win.
struct NumberedKey {
  int number;
  PcKey key;
  unsigned mods;
};

std::optional<NumberedKey> numberedKey(int n) {
  using enum PcKey;
  static constexpr NumberedKey kKeys[] = {
      {1, Home, 0},     {2, Ins, 0},      {3, Del, 0},       {4, End, 0},      {5, PgUp, 0},
      {6, PgDn, 0},     {7, Home, 0},     {8, End, 0},       {11, F1, 0},      {12, F2, 0},
      {13, F3, 0},      {14, F4, 0},      {15, F5, 0},       {17, F6, 0},      {18, F7, 0},
      {19, F8, 0},      {20, F9, 0},      {21, F10, 0},      {23, F11, 0},     {24, F12, 0},
      {25, F3, kShift}, {26, F4, kShift}, {28, F5, kShift},  {29, F6, kShift}, {31, F7, kShift},
      {32, F8, kShift}, {33, F9, kShift}, {34, F10, kShift},
  };
  for (const NumberedKey& k : kKeys) {
    if (k.number == n) return k;
  }
  return std::nullopt;
}

// rxvt marks modifiers with the final byte instead of a parameter: ^ Ctrl, $ Shift, @ both.
std::optional<unsigned> suffixModifiers(char final) {
  if (final == '~') return 0;
  if (final == '^') return kCtrl;
  if (final == '$') return kShift;
  if (final == '@') return kCtrl | kShift;
  return std::nullopt;
}

std::optional<KeyPress> csiKey(std::string_view paramText, char final, unsigned mods) {
  std::optional<Params> p = parseParams(paramText);
  if (!p) return std::nullopt;
  if (std::optional<PcKey> key = letterKey(final)) {
    std::optional<unsigned> bits = letterModifiers(*p);
    if (!bits) return std::nullopt;
    return pcKey(*key, mods | *bits);
  }
  if (final == 'Z') {
    if (p->count != 0 || mods != 0) return std::nullopt;
    return KeyPress::extended(15);
  }
  std::optional<unsigned> suffixMods = suffixModifiers(final);
  if (!suffixMods || !p->explicitFirst || (final != '~' && p->count != 1)) return std::nullopt;
  std::optional<NumberedKey> key = numberedKey(p->value[0]);
  if (!key) return std::nullopt;
  std::optional<unsigned> bits = modifierBits(p->count == 2 ? p->value[1] : 1);
  if (!bits) return std::nullopt;
  return pcKey(key->key, mods | key->mods | *suffixMods | *bits);
}

// SS3: the cursor and F1-F4 keys in application mode, the application keypad, and rxvt's
// Ctrl-arrows (SS3 a-d).
std::optional<KeyPress> ss3Key(std::string_view paramText, char final, unsigned mods) {
  std::optional<Params> p = parseParams(paramText);
  if (!p) return std::nullopt;
  std::optional<unsigned> bits = letterModifiers(*p);
  if (!bits) return std::nullopt;
  mods |= *bits;
  if (std::optional<PcKey> key = letterKey(final)) return pcKey(*key, mods);
  if (std::optional<PcKey> key = keypadKey(final)) return pcKey(*key, mods);
  using enum PcKey;
  static constexpr std::array kCtrlArrows = {Up, Down, Right, Left};
  if (std::optional<PcKey> key = lookUp("abcd", kCtrlArrows, final)) {
    return pcKey(*key, mods | kCtrl);
  }
  // Enter and * + - / of the keypad; the keypad 5 (E, u) has no PC code.
  static constexpr std::string_view kFinals = "Mjkmo", kChars = "\r*+-/";
  std::size_t at = kFinals.find(final);
  if (mods != 0 || at == std::string_view::npos) return std::nullopt;
  return KeyPress::character(static_cast<std::uint8_t>(kChars[at]));
}

// One UTF-8 character starting at `at`. Overlong forms, surrogates and values past U+10FFFF are
// rejected by the ranges allowed for the second byte; a bad byte ends the character before it.
Unit utf8Char(std::string_view s, std::size_t at) {
  auto lead = static_cast<unsigned char>(s[at]);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return done(at + 1);
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (at + i >= s.size()) return incomplete();
    auto b = static_cast<unsigned char>(s[at + i]);
    if (b < lo || b > hi) return done(at + i);
    lo = 0x80, hi = 0xBF;
    value = (value << 6) | (b & 0x3F);
  }
  std::optional<std::uint8_t> code = cp437::fromUnicode(value);
  if (!code || *code == 0) return done(at + need + 1);
  // A keyboard sends its control keys as C0 bytes; a character that arrives as UTF-8 is text,
  // even where its code page 437 code is a control code (a pasted heart is not Ctrl-C).
  if (*code < 0x20) return done(at + need + 1, KeyPress::glyph(*code));
  return done(at + need + 1, KeyPress::character(*code));
}

// CSI: parameters, intermediates, final byte, with the body starting at `at`.
Unit csiSequence(std::string_view s, std::size_t at, unsigned mods) {
  if (at >= s.size()) return incomplete();
  // The Linux console's F1-F5: ESC [ [ A..E.
  if (s[at] == '[') {
    if (at + 1 >= s.size()) return incomplete();
    auto b = static_cast<unsigned char>(s[at + 1]);
    if (!isFinal(b)) return done(at + 1);
    if (b < 'A' || b > 'E') return done(at + 2);
    return done(at + 2, pcKey(static_cast<PcKey>(b - 'A'), mods));
  }
  bool intermediates = false;  // no key sequence has any, so they only mark what to swallow
  for (std::size_t i = at;; ++i) {
    if (i >= KeyDecoder::kMaxSequence) return overlong(i);
    if (i >= s.size()) return incomplete();
    auto b = static_cast<unsigned char>(s[i]);
    // rxvt's Shift suffix: CSI n $ is a whole sequence although $ is an intermediate byte.
    if (b == '$' && i > at && !intermediates)
      return done(i + 1, csiKey(s.substr(at, i - at), '$', mods));
    if (isParameter(b)) continue;
    if (isIntermediate(b)) {
      intermediates = true;
    } else if (isFinal(b)) {
      if (intermediates) return done(i + 1);
      return done(i + 1, csiKey(s.substr(at, i - at), static_cast<char>(b), mods));
    } else {
      return done(i);  // not part of any sequence: the byte starts afresh
    }
  }
}

// SS3 (ESC O): optional parameters and a final byte. ESC O with no final byte is Alt-O.
Unit ss3Sequence(std::string_view s, std::size_t at, unsigned mods) {
  for (std::size_t i = at;; ++i) {
    if (i >= KeyDecoder::kMaxSequence) return overlong(i);
    if (i >= s.size()) return incomplete();
    auto b = static_cast<unsigned char>(s[i]);
    if (isParameter(b)) continue;
    if (isFinal(b)) return done(i + 1, ss3Key(s.substr(at, i - at), static_cast<char>(b), mods));
    if (i == at) return done(at, mods == 0 ? altKey('O') : std::nullopt);
    return done(i);
  }
}

// The cursor style in a reply's text: DECSCUSR's parameter and " q"; an empty one is 1.
int styleIn(std::string_view text) {
  if (!text.ends_with(" q")) return kNoStyleNamed;
  text.remove_suffix(2);
  if (text.empty()) return 1;
  if (text.size() != 1 || text[0] < '0' || text[0] > '6') return kNoStyleNamed;
  return text[0] - '0';
}

// After ESC P: the terminal's reply to a status request (DECRQSS), a status digit, "$r", the
// setting's text and ST (ESC \). Whatever else follows ESC P is a key: Alt-P, then the bytes
// decoded afresh. A reply cut short by a byte that cannot be in it ends there, and the byte
// starts afresh, so a broken reply never swallows a key that is not text.
Unit statusReply(std::string_view s, std::size_t at) {
  const Unit altP = done(at, altKey('P'));
  std::size_t i = at;
  for (; i < s.size() && i < at + 2 && s[i] >= '0' && s[i] <= '9'; ++i) {
  }
  for (char expected : {'$', 'r'}) {
    if (i >= s.size()) return incomplete();
    if (s[i++] != expected) return altP;
  }
  const std::size_t text = i;
  for (;; ++i) {
    if (i >= KeyDecoder::kMaxSequence) return overlong(i, Status::OverlongText);
    if (i >= s.size()) return incomplete();
    auto b = static_cast<unsigned char>(s[i]);
    if (b == kEsc) {
      // An ST that would not fit ends the reply all the same: the ESC starts afresh.
      if (i + 1 >= KeyDecoder::kMaxSequence) return done(i);
      if (i + 1 >= s.size()) return incomplete();
      if (s[i + 1] != '\\') return done(i);
      return reply(i + 2, styleIn(s.substr(text, i - text)));
    }
    if (b < 0x20 || b > 0x7E) return done(i);
  }
}

Unit decodeFront(std::string_view s) {
  auto b = static_cast<unsigned char>(s[0]);
  if (b != kEsc) {
    if (b == 0) return done(1, KeyPress::extended(3));      // Ctrl-2, Ctrl-Space
    if (b == 0x7F) return done(1, KeyPress::character(8));  // Backspace on most terminals
    if (b < 0x80) return done(1, KeyPress::character(b));
    return utf8Char(s, 0);
  }
  if (s.size() < 2) return incomplete();
  auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 == '[') return csiSequence(s, 2, 0);
  if (b1 == 'O') return ss3Sequence(s, 2, 0);
  if (b1 == kEsc) {
    // Alt with a key that sends a sequence arrives as ESC + the sequence (rxvt).
    if (s.size() < 3) return incomplete();
    if (s[2] == '[') return csiSequence(s, 3, kAlt);
    if (s[2] == 'O') return ss3Sequence(s, 3, kAlt);
    return done(2);  // Alt-Esc: no PC code
  }
  if (b1 == 'P') return statusReply(s, 2);
  if (b1 == '\t') return done(2, KeyPress::extended(15));  // the Linux console's Shift-Tab
  if (b1 >= 0x80) {
    Unit u = utf8Char(s, 1);
    if (u.status == Status::Incomplete) return u;
    return done(u.length);  // Alt with a character the PC keyboard does not have
  }
  return done(2, altKey(b1));
}

}  // namespace

KeyDecoder::KeyDecoder(int escDelayMs) : escDelayMs_(std::max(escDelayMs, 0)) {}

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  // Bytes after a pause belong to a new key: what was held has timed out even if nobody asked.
  if ((!held_.empty() || skip_ != Skip::None) && nowMs >= lastByteMs_ + escDelayMs_) {
    resolveTimedOut();
  }
  lastByteMs_ = nowMs;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (skip_ == Skip::Sequence) {
      if (isParameter(b) || isIntermediate(b)) continue;
      skip_ = Skip::None;
      if (isFinal(b)) continue;
    } else if (skip_ == Skip::Text) {
      // Up to the ESC of its ST, which then starts afresh and ends as a key with no PC code.
      if (b >= 0x20 && b <= 0x7E) continue;
      skip_ = Skip::None;
    }
    held_.push_back(c);
    decodeHeld();
  }
}

void KeyDecoder::decodeHeld() {
  while (!held_.empty()) {
    Unit u = decodeFront(held_);
    if (u.status == Status::Incomplete) return;
    if (u.status == Status::Overlong) skip_ = Skip::Sequence;
    if (u.status == Status::OverlongText) skip_ = Skip::Text;
    if (u.key) emit(*u.key);
    if (u.cursorStyle != kNotAReply) cursorStyleReply_ = u.cursorStyle;
    held_.erase(0, u.length);
  }
}

void KeyDecoder::resolveTimedOut() {
  if (held_ == "\x1b") {
    emit(KeyPress::character(27));
  } else if (held_ == "\x1bO" || held_ == "\x1bP") {
    if (std::optional<KeyPress> key = altKey(static_cast<unsigned char>(held_[1]))) emit(*key);
  }
  // Anything else held is the start of a sequence that never finished: swallowed.
  held_.clear();
  skip_ = Skip::None;
}

void KeyDecoder::emit(KeyPress key) {
  if (ready_.size() < kMaxWaitingKeys) ready_.push(key);
}

std::optional<KeyPress> KeyDecoder::next(std::int64_t nowMs) {
  if (ready_.empty() && (!held_.empty() || skip_ != Skip::None) &&
      nowMs >= lastByteMs_ + escDelayMs_) {
    resolveTimedOut();
  }
  if (ready_.empty()) return std::nullopt;
  return ready_.pop();
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  if (held_.empty()) return std::nullopt;
  return lastByteMs_ + escDelayMs_;
}

void KeyDecoder::reset() {
  held_.clear();
  skip_ = Skip::None;
  ready_.clear();
}

}  // namespace quill
