/*
 * Turns a printer's byte stream into pages with a state machine that takes one byte at a time, or
 * whole blocks for image data and bytes to be dropped. Text bytes are looked up and printed or run
 * as control codes; ESC starts a command, whose parameters are gathered before it runs, and the
 * Next it returns picks the following mode. Marks and settings live in a PageBuilder. Parsing
 * state lasts between feed() calls, so a command may be split anywhere, and finish() must follow
 * the last feed() to close an unfinished command and the last page.
 */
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
  };

  void step(std::uint8_t byte);
  void text(std::uint8_t byte);
  void control(std::uint8_t code);
  void escape(std::uint8_t code);
  void parameter(std::uint8_t byte);
  void listValue(std::uint8_t byte);
  void userCharacterHeader(std::uint8_t byte);
  void rasterCounter(std::uint8_t byte);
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
  // The total wanted, counted together with have_, not the number still to come.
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
  // A value that no key built in text() is expected to equal, so the first text byte fills the
  // table.
  std::uint32_t codesKey_ = ~0u;
};

void Interpreter::Impl::feed(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (mode_ == Mode::Image || mode_ == Mode::Skip) {
      // The minimum is taken in 64 bits, so a count too large for size_t is not cut short. An
      // image of zero bytes gives n = 0 and is closed below without consuming anything.
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size() - i));
      if (mode_ == Mode::Image) out_.imageData(bytes.subspan(i, n));
      i += n;
      offset_ += n;
      remaining_ -= n;
      // While bytes are outstanding the mode stays, and the next feed() goes on from here.
      if (remaining_ == 0) {
        if (mode_ == Mode::Image) out_.endImage();
        mode_ = mode_ == Mode::Image ? Mode::Text : afterSkip_;
      }
      continue;
    }
    step(bytes[i]);
    ++i;
    // Raised after step(), so that control() records the offset of the ESC itself.
    ++offset_;
  }
  warnings_.droppedMarks = out_.droppedMarks();
}

void Interpreter::Impl::finish() {
  if (mode_ != Mode::Text) {
    if (mode_ == Mode::Image) out_.abandonImage();
    // A command cut off by the end of the stream counts as skipped, unless it was counted earlier.
    // This comes before the mode is reset, because skipped() reads the mode to tell a lone ESC.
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
      // Adds to the total and keeps the bytes already in, so the command runs again with the
      // longer list. This serves commands whose first parameter decides whether more follow.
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
      // Must come after expect(), which sets the mode to Parameters.
      mode_ = Mode::UserCharacter;
      return;
    case Next::Kind::RasterRuns:
      rasterLeft_ = next.count;
      mode_ = Mode::RasterCount;
      return;
    case Next::Kind::Extended:
      // Taken before the body is read, since that overwrites params_ from its start.
      sub_ = params_[0];
      extended_ = true;
      expect(static_cast<int>(next.count));
      // An empty body runs right away; parameter() would store a byte of the following text before
      // it compared the counts.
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
  // The minimum keeps the unsigned count from wrapping when a run decodes to more than is left.
  rasterLeft_ -= std::min(rasterLeft_, decoded);
  skip(byte < 128 ? decoded : 1, rasterLeft_ > 0 ? Mode::RasterCount : Mode::Text);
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
