#include "escp/interpreter.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "escp/characters.h"
#include "escp/page_builder.h"

namespace quill::escp {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// How many parameter bytes follow ESC and each letter, as the command reference gives them; -1
// for a letter no printer of the family knows. The data after ESC *, K, L, Y, Z, ^, &, ., the
// lists of ESC D, B, b and the body of ESC ( are counted from these parameters.
constexpr std::uint8_t kNoParameter[] = {0x0E, 0x0F, '#', '0', '1', '2', '4', '5', '6',
                                         '7',  '8',  '9', '<', '=', '>', '@', 'B', 'D',
                                         'E',  'F',  'G', 'H', 'M', 'O', 'P', 'T', 'g'};
constexpr std::uint8_t kOneParameter[] = {0x19, ' ', '!', '%', '+', '-', '/', '3', 'A', 'C', 'I',
                                          'J',  'N', 'Q', 'R', 'S', 'U', 'W', 'a', 'b', 'h', 'i',
                                          'j',  'k', 'l', 'm', 'p', 'q', 'r', 's', 't', 'w', 'x'};
constexpr std::uint8_t kTwoParameters[] = {'$', '?', 'K', 'L', 'Y', 'Z', '\\', 'c', 'e', 'f'};
constexpr std::uint8_t kThreeParameters[] = {'&', '(', '*', ':', 'X', '^'};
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

// The ESC ( commands read here; every other one is skipped by its length.
constexpr bool readsExtended(std::uint8_t c) {
  return c == 'C' || c == 'c' || c == 'V' || c == 'v' || c == 'U' || c == '-';
}

// 0 and 1, or the digits '0' and '1', as many switches take them.
constexpr int onOff(std::uint8_t n) {
  if (n == 0 || n == '0') return 0;
  if (n == 1 || n == '1') return 1;
  return -1;
}

int clampToInt(long long value) {
  constexpr long long kLimit = 1 << 30;
  return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

}  // namespace

class Interpreter::Impl {
 public:
  Impl(PageSink sink, const Model& model)
      : out_(model, std::move(sink), Interpreter::kMaxPageBytes) {}

  void feed(std::span<const std::uint8_t> bytes);
  void finish();

  PageBuilder out_;
  Warnings warnings_;
  std::uint64_t offset_ = 0;

 private:
  enum class Mode : std::uint8_t {
    Text,
    Escape,         // ESC came: its letter next
    Parameters,     // need_ parameter bytes, then run()
    Image,          // remaining_ bytes of bit-image data
    Skip,           // remaining_ bytes dropped, then afterSkip_
    List,           // ESC D, B, b: values until NUL or one out of order
    UserCharacter,  // ESC &: the header of the next character
    RasterCount,    // ESC . 1: the next run-length counter
  };

  void step(std::uint8_t byte);
  void text(std::uint8_t byte);
  void control(std::uint8_t code);
  void escape(std::uint8_t code);
  void parameter(std::uint8_t byte);
  void listValue(std::uint8_t byte);
  void userCharacterHeader(std::uint8_t byte);
  void rasterCounter(std::uint8_t byte);
  void run();
  void runExtended(int size);  // the body of ESC ( has come: size bytes in params_
  void image(std::uint8_t m, int columns);
  void ninePinImage(std::uint8_t m, int columns);
  void extendedHeader();
  void masterSelect(std::uint8_t n);

  void expect(int count);
  void skip(std::uint64_t bytes, Mode after = Mode::Text);
  void skipped();
  int word(int at) const { return params_[at] | params_[at + 1] << 8; }
  int relativeUnit() const;
  int extendedUnit() const;

  Mode mode_ = Mode::Text;
  std::uint8_t code_ = 0;  // the letter after ESC
  std::uint8_t sub_ = 0;   // the letter after ESC (
  bool extended_ = false;  // the parameters being read are the body of ESC (
  std::array<std::uint8_t, 8> params_{};
  int have_ = 0;
  int need_ = 0;
  std::uint64_t remaining_ = 0;
  Mode afterSkip_ = Mode::Text;
  // The command in progress, for the warnings: where its ESC was, its first parameter byte, and
  // whether it has been counted as skipped already.
  std::uint64_t commandOffset_ = 0;
  std::uint8_t first_ = 0;
  bool haveFirst_ = false;
  bool counted_ = false;
  std::array<std::uint8_t, PrinterState::kMaxTabs> list_{};
  int listCount_ = 0;
  int listMax_ = 0;
  int charactersLeft_ = 0;
  std::uint64_t rasterLeft_ = 0;  // decoded bytes still to come
  // What each byte of text is under the settings codesKey_ stands for.
  std::array<CharacterCode, 256> codes_{};
  std::uint32_t codesKey_ = ~0u;
};

void Interpreter::Impl::feed(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (mode_ == Mode::Image || mode_ == Mode::Skip) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size() - i));
      if (mode_ == Mode::Image) out_.imageData(bytes.subspan(i, n));
      i += n;
      offset_ += n;
      remaining_ -= n;
      if (remaining_ == 0) {
        if (mode_ == Mode::Image) out_.endImage();
        mode_ = mode_ == Mode::Image ? Mode::Text : afterSkip_;
      }
      continue;
    }
    step(bytes[i]);
    ++i;
    ++offset_;
  }
  warnings_.droppedMarks = out_.droppedMarks();
}

void Interpreter::Impl::finish() {
  if (mode_ != Mode::Text) {
    if (mode_ == Mode::Image) out_.abandonImage();
    if (!counted_) skipped();
    mode_ = Mode::Text;
  }
  out_.finishPage();
  warnings_.droppedMarks = out_.droppedMarks();
}

void Interpreter::Impl::step(std::uint8_t byte) {
  switch (mode_) {
    case Mode::Text:
      return text(byte);
    case Mode::Escape:
      return escape(byte);
    case Mode::Parameters:
      return parameter(byte);
    case Mode::List:
      return listValue(byte);
    case Mode::UserCharacter:
      return userCharacterHeader(byte);
    case Mode::RasterCount:
      return rasterCounter(byte);
    case Mode::Image:
    case Mode::Skip:
      break;  // taken in blocks by feed()
  }
}

void Interpreter::Impl::text(std::uint8_t byte) {
  const PrinterState& state = out_.state();
  // What each code prints as is looked up once for the settings in force, not for every byte.
  const std::uint32_t key = static_cast<std::uint32_t>(state.table) | state.nationalSet << 8 |
                            state.upperControls << 16 |
                            static_cast<std::uint32_t>(state.highBit) << 17;
  if (key != codesKey_) {
    for (int byte = 0; byte < 256; ++byte) {
      std::uint8_t code = static_cast<std::uint8_t>(byte);
      if ((code & 0x7F) >= 0x20) {  // ESC = and ESC > leave the control codes alone
        if (state.highBit == HighBit::Cleared) code &= 0x7F;
        if (state.highBit == HighBit::Set) code |= 0x80;
      }
      codes_[byte] = characterFor(code, state.table, state.nationalSet, state.upperControls);
    }
    codesKey_ = key;
  }
  const CharacterCode& printed = codes_[byte];
  switch (printed.kind) {
    case CharacterCode::Kind::Printable:
      return out_.print(byte, printed.character, printed.italic);
    case CharacterCode::Kind::Control:
      return control(printed.control);
    case CharacterCode::Kind::Ignored:
      return;
  }
}

void Interpreter::Impl::control(std::uint8_t code) {
  PrinterState& s = out_.settings();
  switch (code) {
    case 0x08:
      return out_.backspace();
    case 0x09:
      return out_.horizontalTab();
    case 0x0A:
      return out_.lineFeed();
    case 0x0B:
      return out_.verticalTab();
    case 0x0C:
      return out_.formFeed();
    case 0x0D:
      return out_.carriageReturn();
    case 0x0E:
      s.doubleWidthLine = true;
      return;
    case 0x0F:
      s.condensed = true;
      return;
    case 0x12:
      s.condensed = false;
      return;
    case 0x14:
      s.doubleWidthLine = false;
      return;
    case 0x18:
      return out_.cancelLine();
    case kEsc:
      mode_ = Mode::Escape;
      commandOffset_ = offset_;
      haveFirst_ = false;
      counted_ = false;
      extended_ = false;
      return;
    default:
      return;  // NUL, BEL, DC1, DC3 and the rest change nothing on paper
  }
}

void Interpreter::Impl::escape(std::uint8_t code) {
  code_ = code;
  mode_ = Mode::Text;
  const int count = kParameters[code];
  if (count < 0) return skipped();
  if (code == 'D' || code == 'B') {
    mode_ = Mode::List;
    listCount_ = 0;
    listMax_ = code == 'D' ? PrinterState::kMaxTabs : PrinterState::kMaxVerticalTabs;
    return;
  }
  if (count == 0) return run();
  expect(count);
}

void Interpreter::Impl::expect(int count) {
  have_ = 0;
  need_ = count;
  mode_ = Mode::Parameters;
}

void Interpreter::Impl::parameter(std::uint8_t byte) {
  if (!haveFirst_) {
    first_ = byte;
    haveFirst_ = true;
  }
  params_[have_++] = byte;
  if (have_ < need_) return;
  mode_ = Mode::Text;
  if (extended_) return runExtended(have_);
  run();
}

void Interpreter::Impl::skip(std::uint64_t bytes, Mode after) {
  afterSkip_ = after;
  if (bytes == 0) {
    mode_ = after;
    return;
  }
  remaining_ = bytes;
  mode_ = Mode::Skip;
}

void Interpreter::Impl::skipped() {
  counted_ = true;
  if (warnings_.skipped++ != 0) return;
  warnings_.firstSkippedOffset = commandOffset_;
  warnings_.firstSkipped = {kEsc, code_, first_};
  warnings_.firstSkippedSize = mode_ == Mode::Escape ? 1 : haveFirst_ ? 3 : 2;
}

int Interpreter::Impl::relativeUnit() const {
  const PrinterState& s = out_.state();
  if (s.definedUnit != 0) return s.definedUnit;
  return s.letterQuality ? out_.model().relativeUnitLq : out_.model().relativeUnitDraft;
}

int Interpreter::Impl::extendedUnit() const {
  const int unit = out_.state().definedUnit;
  return unit != 0 ? unit : out_.model().extendedUnit;
}

void Interpreter::Impl::run() {
  PrinterState& s = out_.settings();
  const Model& model = out_.model();
  const std::uint8_t n = params_[0];
  const int nOnOff = onOff(n);  // for the switches among the commands of one parameter
  auto set = [&](bool& setting) {
    if (nOnOff >= 0) setting = nOnOff == 1;
  };
  switch (code_) {
    // Paper handling, print direction and speed: nothing on the page changes.
    case 0x19:
    case '8':
    case '9':
    case '<':
    case 'U':
    case 'i':
    case 's':
      return;
    case 0x0E:
      s.doubleWidthLine = true;
      return;
    case 0x0F:
      s.condensed = true;
      return;
    case ' ':
      s.characterSpace = n;
      return;
    case '!':
      return masterSelect(n);
    case '#':
      s.highBit = HighBit::AsSent;
      return;
    case '=':
      s.highBit = HighBit::Cleared;
      return;
    case '>':
      s.highBit = HighBit::Set;
      return;
    case '$':
      return out_.setAbsoluteX(word(0) * (s.definedUnit ? s.definedUnit : model.absoluteUnit));
    case '\\':
      return out_.moveX(static_cast<std::int16_t>(word(0)) * relativeUnit());
    case '*':
      return image(n, word(1));
    case 'K':
      return image(s.imageModes[0], word(0));
    case 'L':
      return image(s.imageModes[1], word(0));
    case 'Y':
      return image(s.imageModes[2], word(0));
    case 'Z':
      return image(s.imageModes[3], word(0));
    case '^':
      return ninePinImage(n, word(1));
    case '?': {
      static constexpr std::uint8_t kLetters[] = {'K', 'L', 'Y', 'Z'};
      const auto* letter = std::find(std::begin(kLetters), std::end(kLetters), n);
      if (letter != std::end(kLetters) && imageDensity(model, params_[1])) {
        s.imageModes[letter - std::begin(kLetters)] = params_[1];
      }
      return;
    }
    case '+':
      if (model.fineFeedUnit == 0) return skipped();
      return out_.setLineSpacing(n * model.fineFeedUnit);
    case '0':
      return out_.setLineSpacing(kUnitsPerInch / 8);
    case '1':
      return out_.setLineSpacing(kUnitsPerInch * 7 / 72);
    case '2':
      return out_.setLineSpacing(kUnitsPerInch / 6);
    case '3':
      return out_.setLineSpacing(n * model.feedUnit);
    case 'A':
      return out_.setLineSpacing(n * model.spacingAUnit);
    case 'J':
      return out_.feed(n * model.feedUnit);
    case 'j':
      return out_.reverseFeed(n * model.feedUnit);
    case '-':
      return set(s.underline);
    case '4':
      s.italic = true;
      return;
    case '5':
      s.italic = false;
      return;
    case '6':
      s.upperControls = false;
      return;
    case '7':
      s.upperControls = true;
      return;
    case '@':
      return out_.reset();
    case 'C':
      if (have_ == 1 && n == 0) {
        need_ = 2;  // ESC C NUL m: the length in inches
        mode_ = Mode::Parameters;
        return;
      }
      if (have_ == 2) {
        if (params_[1] >= 1 && params_[1] <= 22) out_.setPageLength(params_[1] * kUnitsPerInch);
        return;
      }
      if (n <= 127) out_.setPageLength(n * s.lineSpacing);
      return;
    case 'N':
      return out_.setBottomMarginLines(n <= 127 ? n : 0);
    case 'O':
      return out_.cancelBottomMargin();
    case 'l':
      return out_.setLeftMargin(n);
    case 'Q':
      return out_.setRightMargin(n);
    case 'E':
      s.emphasized = true;
      return;
    case 'F':
      s.emphasized = false;
      return;
    case 'G':
      s.doubleStrike = true;
      return;
    case 'H':
      s.doubleStrike = false;
      return;
    case 'P':
      s.pitch = 10;
      return;
    case 'M':
      s.pitch = 12;
      return;
    case 'g':
      s.pitch = 15;
      return;
    case 'p':
      return set(s.proportional);
    case 'W':
      set(s.doubleWidth);
      if (nOnOff == 0) s.doubleWidthLine = false;
      return;
    case 'w':
      return set(s.doubleHeight);
    case 'x':
      return set(s.letterQuality);
    case 'k':
      if (n <= static_cast<int>(Typeface::Orator)) s.typeface = static_cast<Typeface>(n);
      return;
    case 'q':
      if (n <= 3) {
        s.outline = n & 1;
        s.shadow = n & 2;
      }
      return;
    case 'S':
      if (nOnOff >= 0) s.script = nOnOff == 0 ? Script::Superscript : Script::Subscript;
      return;
    case 'T':
      s.script = Script::Normal;
      return;
    case 't':
      // 2 and 3 are downloaded characters and further tables, which this printer does not keep.
      if (nOnOff < 0) return skipped();
      s.table = nOnOff == 0 ? CharacterTable::Italic : CharacterTable::Pc437;
      return;
    case 'R':
      if (isNationalSet(n)) s.nationalSet = n;
      return;
    case '(':
      return extendedHeader();
    case 'b':  // vertical tabs of a channel: the channels are not modelled
      skipped();
      mode_ = Mode::List;
      listCount_ = 0;
      listMax_ = PrinterState::kMaxVerticalTabs;
      return;
    case '&': {  // user-defined characters: skipped, each by its own header
      skipped();
      charactersLeft_ = params_[2] >= params_[1] ? params_[2] - params_[1] + 1 : 0;
      if (charactersLeft_ > 0) {
        expect(model.pins == 9 ? 1 : 3);
        mode_ = Mode::UserCharacter;
      }
      return;
    }
    case '.': {  // raster graphics: skipped by the length of their rows
      skipped();
      const std::uint64_t rowBytes = (static_cast<std::uint64_t>(word(4)) + 7) / 8;
      const std::uint64_t total = rowBytes * params_[3];
      if (n == 0) return skip(total);
      if (n == 1 && total > 0) {
        rasterLeft_ = total;
        mode_ = Mode::RasterCount;
      }
      return;
    }
    default:
      // Known, of known length, with an effect on paper this printer does not model.
      return skipped();
  }
}

void Interpreter::Impl::masterSelect(std::uint8_t n) {
  PrinterState& s = out_.settings();
  s.pitch = n & 1 ? 12 : 10;
  s.proportional = n & 2;
  s.condensed = n & 4;
  s.emphasized = n & 8;
  s.doubleStrike = n & 16;
  s.doubleWidth = n & 32;
  s.italic = n & 64;
  s.underline = n & 128;
}

void Interpreter::Impl::image(std::uint8_t m, int columns) {
  const std::optional<Density> density = imageDensity(out_.model(), m);
  if (!density) {
    skipped();
    return skip(static_cast<std::uint64_t>(columns) * imageBytesPerColumn(m));
  }
  out_.beginImage(*density, columns);
  remaining_ = static_cast<std::uint64_t>(columns) * (density->dotsPerColumn / 8);
  if (remaining_ == 0) return out_.endImage();
  mode_ = Mode::Image;
}

void Interpreter::Impl::ninePinImage(std::uint8_t m, int columns) {
  // Two bytes a column: eight dots, then the ninth in the high bit of the second.
  const std::uint64_t bytes = static_cast<std::uint64_t>(columns) * 2;
  if (out_.model().pins != 9 || m > 1) {
    skipped();
    return skip(bytes);
  }
  out_.beginImage({m == 0 ? kUnitsPerInch / 60 : kUnitsPerInch / 120, kUnitsPerInch / 72, 9},
                  columns);
  remaining_ = bytes;
  if (remaining_ == 0) return out_.endImage();
  mode_ = Mode::Image;
}

void Interpreter::Impl::extendedHeader() {
  sub_ = params_[0];
  const int length = word(1);
  if (!readsExtended(sub_) || length > static_cast<int>(params_.size())) {
    skipped();
    return skip(length);
  }
  extended_ = true;
  if (length == 0) return runExtended(0);
  expect(length);
}

void Interpreter::Impl::runExtended(int size) {
  extended_ = false;
  auto value = [&](int at, int bytes) {
    long long v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | params_[at + i];
    return v;
  };
  auto signedValue = [&](int at, int bytes) {
    const long long v = value(at, bytes);
    return bytes == 2 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
  };
  const long long unit = extendedUnit();
  switch (sub_) {
    case 'U':
      // m/3600 in; a unit that is not a whole number of page units is not modelled.
      if (size == 1 && params_[0] != 0 && params_[0] * kUnitsPerInch % 3600 == 0) {
        out_.settings().definedUnit = params_[0] * kUnitsPerInch / 3600;
        return;
      }
      break;
    case 'C':
      if (size == 2 || size == 4) return out_.setPageLength(clampToInt(value(0, size) * unit));
      break;
    case 'c':
      if (size == 4 || size == 8) {
        const int half = size / 2;
        return out_.setPageFormat(clampToInt(value(0, half) * unit),
                                  clampToInt(value(half, half) * unit));
      }
      break;
    case 'V':
      if (size == 2 || size == 4) return out_.setAbsoluteY(clampToInt(value(0, size) * unit));
      break;
    case 'v':
      if (size == 2 || size == 4) return out_.moveY(clampToInt(signedValue(0, size) * unit));
      break;
    case '-':
      // ESC ( - 3 0 1 1 d: the line under the characters (1 2 and 5 6 single, double, broken).
      if (size == 3 && params_[0] == 1 && params_[1] == 1) {
        out_.settings().underline = params_[2] != 0;
        return;
      }
      break;
    default:
      break;
  }
  skipped();
}

void Interpreter::Impl::listValue(std::uint8_t byte) {
  if (!haveFirst_) {
    first_ = byte;
    haveFirst_ = true;
  }
  // The list ends at NUL, at a value not above the one before (taken as the end), or when full.
  const bool end = byte == 0 || (listCount_ > 0 && byte <= list_[listCount_ - 1]);
  if (!end) list_[listCount_++] = byte;
  if (!end && listCount_ < listMax_) return;
  mode_ = Mode::Text;
  const std::span<const std::uint8_t> values(list_.data(), listCount_);
  if (code_ == 'D') out_.setTabs(values);
  if (code_ == 'B') out_.setVerticalTabs(values);
}

void Interpreter::Impl::userCharacterHeader(std::uint8_t byte) {
  // 24 pins: left space, width, right space, then three bytes a column; 9 pins: an attribute
  // byte, then eleven columns.
  params_[have_++] = byte;
  if (have_ < need_) return;
  const std::uint64_t data = out_.model().pins == 9 ? 11 : 3u * params_[1];
  --charactersLeft_;
  const Mode after = charactersLeft_ > 0 ? Mode::UserCharacter : Mode::Text;
  have_ = 0;
  skip(data, after);
}

void Interpreter::Impl::rasterCounter(std::uint8_t byte) {
  // A counter below 128 is followed by counter + 1 bytes as they are; one above it by one byte
  // repeated 257 - counter times.
  const std::uint64_t decoded = byte < 128 ? byte + 1u : 257u - byte;
  rasterLeft_ -= std::min(rasterLeft_, decoded);
  skip(byte < 128 ? decoded : 1, rasterLeft_ > 0 ? Mode::RasterCount : Mode::Text);
}

Interpreter::Interpreter(PageSink sink, const Model& model)
    : impl_(std::make_unique<Impl>(std::move(sink), model)) {}
Interpreter::~Interpreter() = default;
Interpreter::Interpreter(Interpreter&&) noexcept = default;
Interpreter& Interpreter::operator=(Interpreter&&) noexcept = default;

void Interpreter::feed(std::span<const std::uint8_t> bytes) { impl_->feed(bytes); }
void Interpreter::finish() { impl_->finish(); }
const Page& Interpreter::page() const { return impl_->out_.page(); }
const PrinterState& Interpreter::state() const { return impl_->out_.state(); }
const Warnings& Interpreter::warnings() const { return impl_->warnings_; }
const Model& Interpreter::model() const { return impl_->out_.model(); }
std::uint64_t Interpreter::offset() const { return impl_->offset_; }
std::uint64_t Interpreter::pagesDone() const { return impl_->out_.pagesDone(); }

std::vector<Page> interpret(std::span<const std::uint8_t> bytes, const Model& model,
                            Warnings* warnings) {
  std::vector<Page> pages;
  Interpreter printer([&](Page&& page) { pages.push_back(std::move(page)); }, model);
  printer.feed(bytes);
  printer.finish();
  if (warnings) *warnings = printer.warnings();
  return pages;
}

std::string commandName(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  std::string name = bytes[0] == kEsc ? "ESC" : "";
  char buffer[8];
  auto add = [&](std::uint8_t byte, bool asNumber) {
    if (!name.empty()) name += ' ';
    if (byte == ' ') {
      name += "SP";
    } else if (byte == 0x0E || byte == 0x0F) {
      name += byte == 0x0E ? "SO" : "SI";
    } else if (!asNumber && byte > ' ' && byte < 0x7F) {
      name += static_cast<char>(byte);
    } else {
      std::snprintf(buffer, sizeof buffer, asNumber ? "%u" : "0x%02X", byte);
      name += buffer;
    }
  };
  if (bytes[0] != kEsc) add(bytes[0], false);
  if (bytes.size() > 1) add(bytes[1], false);
  if (bytes.size() > 2) add(bytes[2], bytes[1] != '(');
  return name;
}

std::string describe(const Warnings& warnings) {
  std::string text;
  if (warnings.skipped != 0) {
    text = std::to_string(warnings.skipped) +
           (warnings.skipped == 1 ? " command skipped, " : " commands skipped, the first ") +
           commandName({warnings.firstSkipped.data(), warnings.firstSkippedSize}) + " at byte " +
           std::to_string(warnings.firstSkippedOffset);
  }
  if (warnings.droppedMarks != 0) {
    if (!text.empty()) text += "; ";
    text += std::to_string(warnings.droppedMarks) +
            (warnings.droppedMarks == 1 ? " mark" : " marks") + " dropped from full pages";
  }
  return text;
}

}  // namespace quill::escp
