#include "escp/interpreter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "escp/characters.h"
#include "escp/commands.h"
#include "escp/page_builder.h"

namespace quill::escp {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

}  // namespace

class Interpreter::Impl {
 public:
  Impl(PageSink sink, const Model& model)
      : out_(model, std::move(sink), Interpreter::kMaxPageBytes) {}

  void feed(std::span<const std::uint8_t> bytes);
  void finish();

  PageBuilder out_;
  Warnings warnings_;
  // Bytes consumed since the start, over all feeds. While step() runs it is the index of the byte
  // in hand.
  std::uint64_t offset_ = 0;

 private:
  enum class Mode : std::uint8_t {
    Text,
    Escape,         // ESC came: its letter next
    Parameters,     // need_ parameter bytes, then the command runs
    Image,          // remaining_ bytes of bit-image data
    Skip,           // remaining_ bytes dropped, then afterSkip_
    List,           // ESC D, B, b: values until NUL or one out of order
    UserCharacter,  // ESC &: the header of the next character
    RasterCount,    // ESC . 1: the next run-length counter
    RasterBytes,    // remaining_ bytes of raster rows, as they are
    RasterRepeat,   // ESC . 1: the byte a counter repeats
    TiffCommand,    // ESC . 2: the next of TIFF mode's commands
    TiffCount,      // its count bytes
    TiffData,       // the compressed bytes of its #XFER
  };

  void step(std::uint8_t byte);
  void text(std::uint8_t byte);
  void control(std::uint8_t code);
  void escape(std::uint8_t code);
  void parameter(std::uint8_t byte);
  void listValue(std::uint8_t byte);
  void userCharacterHeader(std::uint8_t byte);
  void rasterCounter(std::uint8_t byte);
  void rasterRepeat(std::uint8_t byte);
  void rasterBytesDone();
  void tiffCommand(std::uint8_t byte);
  void tiffCount(std::uint8_t byte);
  void tiffArgument(int value);
  void tiffTransfer();
  void run();  // the command whose parameters are all in
  void follow(Next next);

  void expect(int count);
  void skip(std::uint64_t bytes, Mode after = Mode::Text);
  void skipped();

  Mode mode_ = Mode::Text;
  std::uint8_t code_ = 0;  // the letter after ESC
  std::uint8_t sub_ = 0;   // the letter after ESC (
  bool extended_ = false;  // the parameters being read are the body of ESC (
  std::array<std::uint8_t, kMaxParameters> params_{};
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
  std::uint64_t repeat_ = 0;      // ESC . 1: how often the next byte is repeated
  // TIFF mode: the pitches, where it began, the place of the next transfer in dots across and
  // rows down from there, the unit of #MOVX in dots, the command whose count is being read.
  RasterMode tiff_{};
  bool tiffDrawn_ = false;
  int tiffX0_ = 0, tiffY0_ = 0;
  long long tiffDots_ = 0, tiffRow_ = 0;
  int tiffUnit_ = 8;
  std::uint8_t tiffCommand_ = 0;
  int tiffCountBytes_ = 0, tiffCountHave_ = 0, tiffCountValue_ = 0;
  std::vector<std::uint8_t> tiffData_;
  // What each byte of text is under the settings codesKey_ stands for.
  std::array<CharacterCode, 256> codes_{};
  std::uint32_t codesKey_ = ~0u;
};

void Interpreter::Impl::feed(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (mode_ == Mode::RasterBytes) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size() - i));
      out_.rasterData(bytes.subspan(i, n));
      i += n;
      offset_ += n;
      remaining_ -= n;
      if (remaining_ == 0) rasterBytesDone();
      continue;
    }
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
    if (mode_ == Mode::RasterBytes || mode_ == Mode::RasterRepeat || mode_ == Mode::RasterCount) {
      out_.abandonRaster();
    }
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
    case Mode::RasterRepeat:
      return rasterRepeat(byte);
    case Mode::TiffCommand:
      return tiffCommand(byte);
    case Mode::TiffCount:
      return tiffCount(byte);
    case Mode::TiffData:
      tiffData_.push_back(byte);
      if (tiffData_.size() >= remaining_) tiffTransfer();
      return;
    case Mode::Image:
    case Mode::Skip:
    case Mode::RasterBytes:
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
    for (int value = 0; value < 256; ++value) {
      std::uint8_t code = static_cast<std::uint8_t>(value);
      // For example, with the high bit cleared 0xC1 is looked up as 0x41, but 0x8D stays as it is
      // since its low seven bits are a control code.
      if ((code & 0x7F) >= 0x20) {  // ESC = and ESC > leave the control codes alone
        if (state.highBit == HighBit::Cleared) code &= 0x7F;
        if (state.highBit == HighBit::Set) code |= 0x80;
      }
      codes_[value] = characterFor(code, state.table, state.nationalSet, state.upperControls);
    }
    codesKey_ = key;
  }
  const CharacterCode& printed = codes_[byte];
  switch (printed.kind) {
    case CharacterCode::Kind::Printable:
      return out_.print(byte, printed.character, printed.italic);
    case CharacterCode::Kind::Control:
      // The code from the table is run, not the byte received: in the italic table 0x8D acts as a
      // CR.
      return control(printed.control);
    case CharacterCode::Kind::Ignored:
      return;
  }
}

void Interpreter::Impl::control(std::uint8_t code) {
  if (code != kEsc) return runControl(out_, code);
  mode_ = Mode::Escape;
  commandOffset_ = offset_;
  haveFirst_ = false;
  counted_ = false;
  extended_ = false;
}

void Interpreter::Impl::escape(std::uint8_t code) {
  code_ = code;
  // Set before anything else, so that an unknown letter drops just itself and the ESC, and a
  // command that needs nothing more leaves the text mode in place.
  mode_ = Mode::Text;
  const int count = parameterCount(code);
  if (count < 0) return skipped();
  have_ = 0;
  need_ = count;
  if (count == 0) return run();
  mode_ = Mode::Parameters;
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
  // Goes before run(), which may choose another mode for the data that follows.
  mode_ = Mode::Text;
  run();
}

void Interpreter::Impl::skip(std::uint64_t bytes, Mode after) {
  afterSkip_ = after;
  // Nothing to drop, so the next mode starts at once. A Skip of zero bytes would still be open if
  // the stream ended here, and finish() would count it as a cut-off command.
  if (bytes == 0) {
    mode_ = after;
    return;
  }
  remaining_ = bytes;
  mode_ = Mode::Skip;
}

void Interpreter::Impl::skipped() {
  counted_ = true;
  // Each skipped command is counted, but just the first is described.
  if (warnings_.skipped++ != 0) return;
  warnings_.firstSkippedOffset = commandOffset_;
  warnings_.firstSkipped = {kEsc, code_, first_};
  // 1 for an ESC at the very end of the stream, 3 once a parameter has come, else 2. The size also
  // hides first_ when it is left over from an earlier command.
  warnings_.firstSkippedSize = mode_ == Mode::Escape ? 1 : haveFirst_ ? 3 : 2;
}

void Interpreter::Impl::run() {
  const std::span<const std::uint8_t> params(params_.data(), have_);
  if (!extended_) return follow(runCommand(out_, code_, params));
  extended_ = false;
  follow(escp::runExtended(out_, sub_, params));
}

void Interpreter::Impl::follow(Next next) {
  if (next.skipped) skipped();
  switch (next.kind) {
    case Next::Kind::Done:
      return;
    case Next::Kind::Parameters:
      need_ += static_cast<int>(next.count);
      mode_ = Mode::Parameters;
      return;
    case Next::Kind::Image:
      remaining_ = next.count;
      mode_ = Mode::Image;
      return;
    case Next::Kind::Data:
      return skip(next.count);
    case Next::Kind::List:
      listCount_ = 0;
      listMax_ = static_cast<int>(next.count);
      mode_ = Mode::List;
      return;
    case Next::Kind::UserCharacters:
      charactersLeft_ = static_cast<int>(next.count);
      expect(out_.model().pins == 9 ? 1 : 3);
      mode_ = Mode::UserCharacter;
      return;
    case Next::Kind::Raster:
      rasterLeft_ = 0;
      remaining_ = next.count;
      mode_ = Mode::RasterBytes;
      return;
    case Next::Kind::RasterRuns:
      rasterLeft_ = next.count;
      mode_ = Mode::RasterCount;
      return;
    case Next::Kind::Tiff:
      tiff_ = next.tiff;
      tiffDrawn_ = !next.skipped;
      tiffX0_ = out_.state().x;
      tiffY0_ = out_.state().y;
      tiffDots_ = tiffRow_ = 0;
      tiffUnit_ = 8;
      mode_ = Mode::TiffCommand;
      return;
    case Next::Kind::Extended:
      sub_ = params_[0];
      extended_ = true;
      expect(static_cast<int>(next.count));
      if (next.count > 0) return;
      mode_ = Mode::Text;
      return run();
  }
}

void Interpreter::Impl::listValue(std::uint8_t byte) {
  if (!haveFirst_) {
    first_ = byte;
    haveFirst_ = true;
  }
  // The list ends at NUL, at a value not above the one before (taken as the end), or when full.
  const bool end = byte == 0 || (listCount_ > 0 && byte <= list_[listCount_ - 1]);
  // The value that ends the list is consumed, not printed: after 5, 3 the list is {5} and the 3 is
  // gone.
  if (!end) list_[listCount_++] = byte;
  if (!end && listCount_ < listMax_) return;
  mode_ = Mode::Text;
  endList(out_, code_, {list_.data(), static_cast<std::size_t>(listCount_)});
}

void Interpreter::Impl::userCharacterHeader(std::uint8_t byte) {
  // 24 pins: left space, width, right space, then three bytes a column; 9 pins: an attribute
  // byte, then eleven columns.
  params_[have_++] = byte;
  if (have_ < need_) return;
  const std::uint64_t data = out_.model().pins == 9 ? 11 : 3u * params_[1];
  --charactersLeft_;
  const Mode after = charactersLeft_ > 0 ? Mode::UserCharacter : Mode::Text;
  // The next header is gathered from the start again; need_ still holds its length.
  have_ = 0;
  skip(data, after);
}

void Interpreter::Impl::rasterCounter(std::uint8_t byte) {
  // A counter below 128 is followed by counter + 1 bytes as they are; one above it by one byte
  // repeated 257 - counter times.
  const std::uint64_t decoded = byte < 128 ? byte + 1u : 257u - byte;
  rasterLeft_ -= std::min(rasterLeft_, decoded);
  if (byte < 128) {
    remaining_ = decoded;
    mode_ = Mode::RasterBytes;
  } else {
    repeat_ = decoded;
    mode_ = Mode::RasterRepeat;
  }
}

void Interpreter::Impl::rasterRepeat(std::uint8_t byte) {
  out_.rasterRepeat(byte, repeat_);
  rasterBytesDone();
}

void Interpreter::Impl::rasterBytesDone() {
  if (rasterLeft_ > 0) {
    mode_ = Mode::RasterCount;
    return;
  }
  mode_ = Mode::Text;
  out_.endRaster();
}

// TIFF mode (ESC . 2), one command a byte: #XFER (0x20, 0x30) transfers a row's bytes in TIFF's
// PackBits at the place reached, which then moves past them; #MOVX (0x40, 0x50) moves across in
// bytes of 8 dots or, after #MOVXDOT (0xE5), in dots (#MOVXBYTE, 0xE4, again in bytes); #MOVY
// (0x60, 0x70) moves down rows and back to where the mode began across, as #CR (0xE2) does
// alone; #COLR (0x80) chooses a colour; #EXIT (0xE3) ends the mode. With the 0x10 bit clear the
// low four bits are the count (#MOVX: from -8 to 7); set, they say how many bytes (1 or 2, low
// first) give it. Anything else ends the mode, counted as skipped.
void Interpreter::Impl::tiffCommand(std::uint8_t byte) {
  tiffCommand_ = byte;
  const std::uint8_t kind = byte & 0xE0, low = byte & 0x0F;
  const bool counted = (byte & 0x10) != 0;
  if (kind == 0x20 || kind == 0x40 || kind == 0x60) {
    if (!counted) {
      const int value = kind == 0x40 && low >= 8 ? low - 16 : low;
      return tiffArgument(value);
    }
    if (low < 1 || low > 2) {
      mode_ = Mode::Text;
      return skipped();
    }
    tiffCountBytes_ = low;
    tiffCountHave_ = 0;
    tiffCountValue_ = 0;
    mode_ = Mode::TiffCount;
    return;
  }
  switch (byte) {
    case 0xE2:
      tiffDots_ = 0;
      return;
    case 0xE3:
      mode_ = Mode::Text;
      return;
    case 0xE4:
      tiffUnit_ = 8;
      return;
    case 0xE5:
      tiffUnit_ = 1;
      return;
    default:
      if ((byte & 0xF0) == 0x80) {  // #COLR: the colour of the rows after it, as ESC r's
        if ((byte & 0x0F) <= 6) out_.settings().colour = byte & 0x0F;
        return;
      }
      mode_ = Mode::Text;
      if (!counted_) skipped();
      return;
  }
}

void Interpreter::Impl::tiffCount(std::uint8_t byte) {
  tiffCountValue_ |= byte << (8 * tiffCountHave_++);
  if (tiffCountHave_ < tiffCountBytes_) return;
  int value = tiffCountValue_;
  if ((tiffCommand_ & 0xE0) == 0x40) {
    value =
        tiffCountBytes_ == 1 ? static_cast<std::int8_t>(value) : static_cast<std::int16_t>(value);
  }
  mode_ = Mode::TiffCommand;
  tiffArgument(value);
}

void Interpreter::Impl::tiffArgument(int value) {
  mode_ = Mode::TiffCommand;
  switch (tiffCommand_ & 0xE0) {
    case 0x20:
      tiffData_.clear();
      remaining_ = static_cast<std::uint64_t>(value);
      if (value > 0) mode_ = Mode::TiffData;
      return;
    case 0x40:
      tiffDots_ += static_cast<long long>(value) * tiffUnit_;
      return;
    default:
      tiffRow_ += value;
      tiffDots_ = 0;
      return;
  }
}

void Interpreter::Impl::tiffTransfer() {
  mode_ = Mode::TiffCommand;
  // A row is no wider than the widest paper at the finest density: what decodes past that is
  // dropped, so that a few bytes cannot ask for megabytes.
  constexpr std::size_t kMaxRow = 2048;
  std::vector<std::uint8_t> row;
  for (std::size_t i = 0; i < tiffData_.size() && row.size() < kMaxRow;) {
    const std::uint8_t counter = tiffData_[i++];
    if (counter < 128) {
      const std::size_t n = std::min<std::size_t>(counter + 1u, tiffData_.size() - i);
      row.insert(row.end(), tiffData_.begin() + static_cast<std::ptrdiff_t>(i),
                 tiffData_.begin() + static_cast<std::ptrdiff_t>(i + n));
      i += n;
    } else if (counter > 128 && i < tiffData_.size()) {
      row.insert(row.end(), 257u - counter, tiffData_[i++]);
    }
  }
  if (row.size() > kMaxRow) row.resize(kMaxRow);
  const long long x = tiffX0_ + tiffDots_ * tiff_.columnPitch;
  const long long y = tiffY0_ + tiffRow_ * tiff_.rowPitch;
  if (tiffDrawn_ && x >= 0 && x < out_.model().paperWidth && y < (1LL << 30)) {
    out_.rasterRow(static_cast<int>(x), static_cast<int>(y), tiff_.columnPitch, tiff_.rowPitch,
                   row);
  }
  tiffDots_ += static_cast<long long>(row.size()) * 8;
  tiffData_.clear();
}

Interpreter::Interpreter(PageSink sink, const Model& model)
    : impl_(std::make_unique<Impl>(std::move(sink), model)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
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
  // Delivers the last page and completes the warnings, so it has to come before they are copied.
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
  // The third byte is a number for most commands, as in "ESC R 99", but after ( it is the
  // command's second letter, as in "ESC ( U".
  if (bytes.size() > 2) add(bytes[2], bytes[1] != '(');
  return name;
}

// Gives an empty string when there is nothing to report. One unknown command at the start reads "1
// command skipped, ESC y at byte 0".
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
