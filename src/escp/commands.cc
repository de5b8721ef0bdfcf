#include "escp/commands.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "escp/characters.h"

namespace quill::escp {
namespace {

// How many parameter bytes follow ESC and each letter, as the command reference gives them. The
// data after ESC *, K, L, Y, Z, ^, &, ., the lists of ESC D, B, b and the body of ESC ( are
// counted from these parameters.
constexpr std::uint8_t kNoParameter[] = {0x0E, 0x0F, '#', '0', '1', '2', '4', '5', '6',
                                         '7',  '8',  '9', '<', '=', '>', '@', 'B', 'D',
                                         'E',  'F',  'G', 'H', 'M', 'O', 'P', 'T', 'g'};
// C stands here with one byte although its form in inches has two: pageLength() asks for the
// second when the first is 0.
constexpr std::uint8_t kOneParameter[] = {0x19, ' ', '!', '%', '+', '-', '/', '3', 'A', 'C', 'I',
                                          'J',  'N', 'Q', 'R', 'S', 'U', 'W', 'a', 'b', 'h', 'i',
                                          'j',  'k', 'l', 'm', 'p', 'q', 'r', 's', 't', 'w', 'x'};
constexpr std::uint8_t kTwoParameters[] = {'$', '?', 'K', 'L', 'Y', 'Z', '\\', 'c', 'e', 'f'};
// For ( these are the letter and a two-byte length; for * and ^ the mode and a two-byte column
// count.
constexpr std::uint8_t kThreeParameters[] = {'&', '(', '*', ':', 'X', '^'};
// Filled with -1 first, so a letter in none of the lists reads as unknown and not as one without
// parameters. The 256 entries cover every value of a byte, so the look-up needs no range check.
constexpr std::array<std::int8_t, 256> kParameters = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::uint8_t c : kNoParameter) table[c] = 0;
  for (std::uint8_t c : kOneParameter) table[c] = 1;
  for (std::uint8_t c : kTwoParameters) table[c] = 2;
  for (std::uint8_t c : kThreeParameters) table[c] = 3;
  table['.'] = 6;
  return table;
}();

// The commands that set one switch, without parameters.
struct Switch {
  std::uint8_t letter;
  bool PrinterState::*setting;
  bool value;
};
// runCommand() searches this table before it looks at the parameters, so a letter listed here
// never reaches the switches below it. Each must therefore be one that takes no parameters.
constexpr Switch kSwitches[] = {
    {0x0E, &PrinterState::doubleWidthLine, true}, {0x0F, &PrinterState::condensed, true},
    {'E', &PrinterState::emphasized, true},       {'F', &PrinterState::emphasized, false},
    {'G', &PrinterState::doubleStrike, true},     {'H', &PrinterState::doubleStrike, false},
    {'4', &PrinterState::italic, true},           {'5', &PrinterState::italic, false},
    {'6', &PrinterState::upperControls, false},   {'7', &PrinterState::upperControls, true},
};

// The commands that turn one switch on with 1 and off with 0 (or the digits '1' and '0').
struct OnOffSwitch {
  std::uint8_t letter;
  bool PrinterState::*setting;
};
constexpr OnOffSwitch kOnOffSwitches[] = {
    {'-', &PrinterState::underline},     {'W', &PrinterState::doubleWidth},
    {'w', &PrinterState::doubleHeight},  {'p', &PrinterState::proportional},
    {'x', &PrinterState::letterQuality},
};

// -1 stands for any other value, which the callers must tell apart from off: 2, say, leaves a
// switch as it was.
constexpr int onOff(std::uint8_t n) {
  if (n == 0 || n == '0') return 0;
  if (n == 1 || n == '1') return 1;
  return -1;
}

// Low byte first, 0 to 65535: 0x2C 0x01 gives 44 + 256 = 300. Both bytes must be there, as nothing
// checks the span's size.
int word(std::span<const std::uint8_t> params, int at) { return params[at] | params[at + 1] << 8; }

// A four-byte value times a unit can be far beyond an int, so the product is made in long long and
// held to plus or minus 2^30 before it is narrowed.
int clampToInt(long long value) {
  constexpr long long kLimit = 1 << 30;
  return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

constexpr Next done() { return {}; }
constexpr Next skipped() { return {.skipped = true}; }
// The bytes are still counted off when the command does nothing, so that reading resumes at the
// right place after them.
constexpr Next skipData(std::uint64_t bytes) {
  return {.kind = Next::Kind::Data, .count = bytes, .skipped = true};
}

Next image(PageBuilder& out, std::uint8_t m, int columns) {
  const std::optional<Density> density = imageDensity(out.model(), m);
  // The model has no such density, so the length of the data has to come from the mode number
  // alone.
  if (!density) return skipData(static_cast<std::uint64_t>(columns) * imageBytesPerColumn(m));
  out.beginImage(*density, columns);
  // With 24 dots a column, 300 columns take 300 * 3 = 900 bytes.
  const std::uint64_t bytes = static_cast<std::uint64_t>(columns) * (density->dotsPerColumn / 8);
  // With no columns no data will follow to finish the image, so it is ended here and the answer is
  // Done.
  if (bytes == 0) out.endImage();
  return {.kind = bytes == 0 ? Next::Kind::Done : Next::Kind::Image, .count = bytes};
}

Next ninePinImage(PageBuilder& out, std::uint8_t m, int columns) {
  // Two bytes a column: eight dots, then the ninth in the high bit of the second.
  const std::uint64_t bytes = static_cast<std::uint64_t>(columns) * 2;
  // The data is two bytes a column whatever the model, so it can be passed over by the same count
  // when the head has not nine pins or the mode is neither 0 nor 1.
  if (out.model().pins != 9 || m > 1) return skipData(bytes);
  out.beginImage({m == 0 ? kUnitsPerInch / 60 : kUnitsPerInch / 120, kUnitsPerInch / 72, 9},
                 columns);
  if (bytes == 0) out.endImage();
  return {.kind = bytes == 0 ? Next::Kind::Done : Next::Kind::Image, .count = bytes};
}

// ESC P, ESC M, ESC g: a fixed pitch, which ends ESC X's pitch and size and ESC c's advance.
void selectPitch(PrinterState& s, int pitch) {
  s.pitch = pitch;
  s.scalableAdvance = 0;
  s.halfPoints = 0;
  s.motionIndex = 0;
}

void masterSelect(PrinterState& s, std::uint8_t n) {
  selectPitch(s, n & 1 ? 12 : 10);
  s.proportional = n & 2;
  s.condensed = n & 4;
  s.emphasized = n & 8;
  s.doubleStrike = n & 16;
  s.doubleWidth = n & 32;
  s.italic = n & 64;
  s.underline = n & 128;
}

// ESC C n (lines) and ESC C NUL n (inches).
Next pageLength(PageBuilder& out, std::span<const std::uint8_t> params) {
  // A first byte of 0 announces the form in inches. Nothing is set yet; the command runs again
  // with both bytes, and the size of 2 then tells the second run from the first.
  if (params.size() == 1 && params[0] == 0) return {.kind = Next::Kind::Parameters, .count = 1};
  if (params.size() == 2) {
    // A length outside 1 to 22 inches leaves the page as it was, but both bytes are used up.
    if (params[1] >= 1 && params[1] <= 22) out.setPageLength(params[1] * kUnitsPerInch);
  } else if (params[0] <= 127) {
    // The line spacing in force now fixes the length: the same count of lines gives another page
    // after a change of spacing.
    out.setPageLength(params[0] * out.state().lineSpacing);
  }
  return done();
}

// The place of the letter in kLetters is its index in imageModes, and runCommand() reads K, L, Y
// and Z from indexes 0 to 3 in that order, so the two must agree. L with mode 3 sets imageModes[1]
// to 3, provided the model has that density; otherwise the old mode stays.
Next reassignImageMode(PrinterState& s, const Model& model, std::uint8_t letter, std::uint8_t m) {
  static constexpr std::uint8_t kLetters[] = {'K', 'L', 'Y', 'Z'};
  const auto* found = std::find(std::begin(kLetters), std::end(kLetters), letter);
  if (found != std::end(kLetters) && imageDensity(model, m)) {
    s.imageModes[found - std::begin(kLetters)] = m;
  }
  return done();
}

// The ESC ( commands read here; every other one is passed over by its length.
constexpr bool readsExtended(std::uint8_t c) {
  return c == 'C' || c == 'c' || c == 'V' || c == 'v' || c == 'U' || c == '-' || c == 't' ||
         c == 'G' || c == 'i' || c == '$' || c == 'e';
}

// A density of ESC . (n/3600 in) in page units: none unless it is a whole number of them.
int rasterPitch(std::uint8_t n) {
  if (n == 0 || n * kUnitsPerInch % 3600 != 0) return 0;
  return n * kUnitsPerInch / 3600;
}

// ESC . c v h m nL nH: m rows of n dots, row by row, as they are (c 0), run-length coded (c 1), or
// in TIFF mode's commands (c 2, whose m and n are not a size). Printed in graphics mode only.
Next raster(PageBuilder& out, std::span<const std::uint8_t> params) {
  const std::uint8_t c = params[0], m = params[3];
  const int rowPitch = rasterPitch(params[1]), columnPitch = rasterPitch(params[2]);
  const int width = word(params, 4);
  const std::uint64_t total = (static_cast<std::uint64_t>(width) + 7) / 8 * m;
  const bool drawn = out.state().graphicsMode && rowPitch > 0 && columnPitch > 0;
  if (c == 2) {
    return {.kind = Next::Kind::Tiff, .skipped = !drawn, .tiff = {columnPitch, rowPitch}};
  }
  if (c > 1) return skipped();
  if (drawn && total > 0) out.beginRaster(columnPitch, rowPitch, width, m);
  if (total == 0) {
    if (drawn) out.endRaster();
    return {.skipped = !drawn};
  }
  return {.kind = c == 0 ? Next::Kind::Raster : Next::Kind::RasterRuns,
          .count = total,
          .skipped = !drawn};
}

}  // namespace

int parameterCount(std::uint8_t letter) { return kParameters[letter]; }

Next runCommand(PageBuilder& out, std::uint8_t letter, std::span<const std::uint8_t> params) {
  PrinterState& s = out.settings();
  const Model& model = out.model();
  for (const Switch& command : kSwitches) {
    if (command.letter == letter) {
      s.*command.setting = command.value;
      if (letter == 0x0E || letter == 0x0F) s.motionIndex = 0;
      return done();
    }
  }
  if (params.empty()) {
    switch (letter) {
      case '#':
        s.highBit = HighBit::AsSent;
        return done();
      case '=':
        s.highBit = HighBit::Cleared;
        return done();
      case '>':
        s.highBit = HighBit::Set;
        return done();
      case '0':
        out.setLineSpacing(kUnitsPerInch / 8);
        return done();
      case '1':
        out.setLineSpacing(kUnitsPerInch * 7 / 72);
        return done();
      case '2':
        out.setLineSpacing(kUnitsPerInch / 6);
        return done();
      case '@':
        out.reset();
        return done();
      case 'O':
        out.cancelBottomMargin();
        return done();
      case 'P':
        selectPitch(s, 10);
        return done();
      case 'M':
        selectPitch(s, 12);
        return done();
      case 'g':
        selectPitch(s, 15);
        return done();
      case 'T':
        s.script = Script::Normal;
        return done();
      case 'D':
        return {.kind = Next::Kind::List, .count = PrinterState::kMaxTabs};
      case 'B':
        return {.kind = Next::Kind::List, .count = PrinterState::kMaxVerticalTabs};
      case '8':
      case '9':
      case '<':
        return done();  // the paper sensor, one line one way
      default:
        return skipped();
    }
  }
  const std::uint8_t n = params[0];
  const int nOnOff = onOff(n);
  for (const OnOffSwitch& command : kOnOffSwitches) {
    if (command.letter == letter) {
      if (nOnOff >= 0) s.*command.setting = nOnOff == 1;
      if (nOnOff >= 0 && (letter == 'p' || letter == 'W')) s.motionIndex = 0;
      if (letter == 'W' && nOnOff == 0) s.doubleWidthLine = false;  // ESC W 0 ends SO too
      if (letter == 'w' && nOnOff == 1 && s.y == s.topMargin) s.doubleHeightHeld = true;
      return done();
    }
  }
  switch (letter) {
    // The sheet feeder, print direction and speed, printing at once: no mark changes.
    case 0x19:
    case 'U':
    case 'i':
    case 's':
      return done();
    case ' ':
      s.characterSpace = n;
      return done();
    case '!':
      masterSelect(s, n);
      return done();
    case 'X':
      // ESC X m nL nH: 360/m cpi for m from 5, proportional for 1, as it was for 0; then
      // (nL + 256 nH) / 2 points, as it was for 0.
      if (n == 1) s.proportional = true;
      if (n >= 5) {
        s.proportional = false;
        s.scalableAdvance = n * (kUnitsPerInch / 360);
      }
      if (n == 1 || n >= 5) s.motionIndex = 0;
      if (word(params, 1) > 0) s.halfPoints = std::min(word(params, 1), 0xFFFF);
      return done();
    case 'c':
      // ESC c nL nH: every character (nL + 256 nH) / 360 in on, up to 3 in.
      if (word(params, 0) <= 1080) s.motionIndex = word(params, 0) * (kUnitsPerInch / 360);
      return done();
    case '+':
      if (model.fineFeedUnit == 0) return skipped();
      out.setLineSpacing(n * model.fineFeedUnit);
      return done();
    case '3':
      out.setLineSpacing(n * model.feedUnit);
      return done();
    case 'A':
      out.setLineSpacing(n * model.spacingAUnit);
      return done();
    case 'J':
      out.feed(n * model.feedUnit);
      return done();
    case 'j':
      out.reverseFeed(n * model.feedUnit);
      return done();
    case 'C':
      return pageLength(out, params);
    case 'N':
      out.setBottomMarginLines(n <= 127 ? n : 0);
      return done();
    case 'l':
      out.setLeftMargin(n);
      return done();
    case 'Q':
      out.setRightMargin(n);
      return done();
    case 'k':
      if (n < model.typefaces) s.typeface = static_cast<Typeface>(n);
      return done();
    case 'q':
      if (n <= 3) {
        s.outline = n & 1;
        s.shadow = n & 2;
      }
      return done();
    case 'r':
      // The ribbon's colour: black, magenta, cyan, violet, yellow, red, green.
      if (n > 6) return skipped();
      s.colour = n;
      return done();
    case 'S':
      if (nOnOff >= 0) s.script = nOnOff == 0 ? Script::Superscript : Script::Subscript;
      return done();
    case 't': {
      // The user-defined characters, in table 2 until ESC ( t assigns it, are not modelled.
      const int slot = n <= 3 ? n : n - '0';
      if (slot < 0 || slot > 3 || s.tableSlots[slot] == CharacterTable::UserDefined) {
        return skipped();
      }
      s.tableSlot = static_cast<std::uint8_t>(slot);
      s.table = s.tableSlots[slot];
      return done();
    }
    case 'R':
      if (isNationalSet(n)) s.nationalSet = n;
      return done();
    case '$':
      out.setAbsoluteX(word(params, 0) * (s.definedUnit ? s.definedUnit : model.absoluteUnit));
      return done();
    case '\\': {
      const int unit = s.definedUnit     ? s.definedUnit
                       : s.letterQuality ? model.relativeUnitLq
                                         : model.relativeUnitDraft;
      out.moveX(static_cast<std::int16_t>(word(params, 0)) * unit);
      return done();
    }
    case '?':
      return reassignImageMode(s, model, n, params[1]);
    case '*':
      return image(out, n, word(params, 1));
    case 'K':
      return image(out, s.imageModes[0], word(params, 0));
    case 'L':
      return image(out, s.imageModes[1], word(params, 0));
    case 'Y':
      return image(out, s.imageModes[2], word(params, 0));
    case 'Z':
      return image(out, s.imageModes[3], word(params, 0));
    case '^':
      return ninePinImage(out, n, word(params, 1));
    case '(': {
      const int length = word(params, 1);
      if (!readsExtended(n) || length > static_cast<int>(kMaxParameters)) {
        return skipData(length);
      }
      return {.kind = Next::Kind::Extended, .count = static_cast<std::uint64_t>(length)};
    }
    case 'b':  // the vertical tabs of a channel: channels are not modelled
      return {.kind = Next::Kind::List, .count = PrinterState::kMaxVerticalTabs, .skipped = true};
    case '&': {  // user-defined characters, passed over each by its own header
      const int count = params[2] >= params[1] ? params[2] - params[1] + 1 : 0;
      return {.kind = count > 0 ? Next::Kind::UserCharacters : Next::Kind::Done,
              .count = static_cast<std::uint64_t>(count),
              .skipped = true};
    }
    case '.':
      return raster(out, params);
    default:
      // Known, of known length, with an effect on paper this printer does not model.
      return skipped();
  }
}

Next runExtended(PageBuilder& out, std::uint8_t letter, std::span<const std::uint8_t> body) {
  const std::size_t size = body.size();
  auto value = [&](std::size_t at, std::size_t bytes) {
    long long v = 0;
    for (std::size_t i = bytes; i-- > 0;) v = v << 8 | body[at + i];
    return v;
  };
  auto signedValue = [&](std::size_t bytes) -> long long {
    const long long v = value(0, bytes);
    return bytes == 2 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
  };
  const int defined = out.state().definedUnit;
  const long long unit = defined != 0 ? defined : out.model().extendedUnit;
  switch (letter) {
    case 'U':
      // m/3600 in; a unit that is no whole number of page units is not modelled.
      if (size == 1 && body[0] != 0 && body[0] * kUnitsPerInch % 3600 == 0) {
        out.settings().definedUnit = body[0] * kUnitsPerInch / 3600;
        return done();
      }
      break;
    case 'C':
      if (size == 2 || size == 4) {
        out.setPageLength(clampToInt(value(0, size) * unit));
        return done();
      }
      break;
    case 'c':
      if (size == 4 || size == 8) {
        const std::size_t half = size / 2;
        out.setPageFormat(clampToInt(value(0, half) * unit), clampToInt(value(half, half) * unit));
        return done();
      }
      break;
    case 'V':
      if (size == 2 || size == 4) {
        out.setAbsoluteY(clampToInt(value(0, size) * unit));
        return done();
      }
      break;
    case 'v':
      if (size == 2 || size == 4) {
        out.moveY(clampToInt(signedValue(size) * unit));
        return done();
      }
      break;
    case 'G':
      // ESC ( G 1 0 1: graphics mode, where ESC . prints.
      if (size == 1 && onOff(body[0]) >= 0) {
        out.settings().graphicsMode = onOff(body[0]) == 1;
        return done();
      }
      break;
    case 'i':  // microweave: how the head passes over the paper, not where the dots fall
    case 'e':  // the dot size of an ink-jet head
      return done();
    case '$':
      // ESC ( $ 4 0 m1-m4: from the left margin, in the unit of ESC ( U.
      if (size == 4) {
        out.setAbsoluteX(clampToInt(value(0, size) * unit));
        return done();
      }
      break;
    case '-':
      // ESC ( - 3 0 1 n d: a line under (n 1), through (2) or over (3) the characters; d 0 none,
      // 1 and 2 single and double, 5 and 6 the same broken (drawn whole).
      if (size == 3 && body[0] == 1 && body[1] >= 1 && body[1] <= 3 &&
          (body[2] <= 2 || body[2] == 5 || body[2] == 6)) {
        bool PrinterState::*const lines[] = {&PrinterState::underline, &PrinterState::strikethrough,
                                             &PrinterState::overscore};
        out.settings().*lines[body[1] - 1] = body[2] != 0;
        if (body[2] != 0) out.settings().doubleScore = body[2] == 2 || body[2] == 6;
        return done();
      }
      break;
    case 't':
      // ESC ( t 3 0 d1 d2 d3: table d2 d3 into slot d1 (0-3 or '0'-'3'); a slot in force
      // prints the new table at once.
      if (size == 3) {
        const int slot = body[0] <= 3 ? body[0] : body[0] - '0';
        const std::optional<CharacterTable> table = registeredTable(body[1], body[2]);
        if (slot >= 0 && slot <= 3 && table) {
          PrinterState& s = out.settings();
          s.tableSlots[slot] = *table;
          if (s.tableSlot == slot) s.table = *table;
          return done();
        }
      }
      break;
    default:
      break;
  }
  return skipped();
}

// The values collected for ESC b match neither letter and are dropped here.
void endList(PageBuilder& out, std::uint8_t letter, std::span<const std::uint8_t> values) {
  if (letter == 'D') out.setTabs(values);
  if (letter == 'B') out.setVerticalTabs(values);
}

void runControl(PageBuilder& out, std::uint8_t code) {
  PrinterState& s = out.settings();
  switch (code) {
    case 0x08:
      return out.backspace();
    case 0x09:
      return out.horizontalTab();
    case 0x0A:
      return out.lineFeed();
    case 0x0B:
      return out.verticalTab();
    case 0x0C:
      return out.formFeed();
    case 0x0D:
      return out.carriageReturn();
    case 0x0E:
      s.doubleWidthLine = true;
      s.motionIndex = 0;
      return;
    case 0x0F:
      s.condensed = true;
      s.motionIndex = 0;
      return;
    case 0x12:
      s.condensed = false;
      s.motionIndex = 0;
      return;
    case 0x14:
      s.doubleWidthLine = false;
      s.motionIndex = 0;
      return;
    case 0x18:
      return out.cancelLine();
    default:
      return;  // NUL, BEL, DC1, DC3 and the rest change nothing on paper
  }
}

}  // namespace quill::escp
