// The 37 printer commands of the menu and the operation that sends one of them to the printer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace quill {

class PrinterChannel;

// One group of one to three control bytes; the channel ends it with CR LF on the wire. Zero
// bytes are data, so the line keeps its own length.
class PrinterLine {
 public:
  static constexpr std::size_t kMaxBytes = 3;

  // Built at compile time only, so a line of the wrong length does not compile.
  consteval PrinterLine(std::initializer_list<std::uint8_t> bytes) : size_(bytes.size()) {
    if (bytes.size() == 0 || bytes.size() > kMaxBytes) throw "a printer line holds 1 to 3 bytes";
    std::size_t i = 0;
    for (std::uint8_t b : bytes) bytes_[i++] = b;
  }
  constexpr PrinterLine() = default;

  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }

 private:
  std::array<std::uint8_t, kMaxBytes> bytes_{};
  std::size_t size_ = 0;
};

// One row of the command table: the number the user types, the menu's label for it, and the
// one or two lines it sends, in order. The label is held inline: a table without pointers needs
// no relocation, so its page is not copied when the program loads.
class PrinterCommand {
 public:
  static constexpr std::size_t kMaxLabel = 32;

  consteval PrinterCommand(int choice, std::string_view label, PrinterLine first)
      : PrinterCommand(choice, label, first, {}, 1) {}
  consteval PrinterCommand(int choice, std::string_view label, PrinterLine first,
                           PrinterLine second)
      : PrinterCommand(choice, label, first, second, 2) {}

  int choice() const { return choice_; }
  std::string_view label() const { return {label_.data(), labelSize_}; }
  std::span<const PrinterLine> lines() const { return {lines_.data(), lineCount_}; }

 private:
  consteval PrinterCommand(int choice, std::string_view label, PrinterLine first,
                           PrinterLine second, std::size_t lineCount)
      : choice_(choice), labelSize_(label.size()), lines_{first, second}, lineCount_(lineCount) {
    if (label.size() > kMaxLabel) throw "a printer command's label is too long";
    for (std::size_t i = 0; i < label.size(); ++i) label_[i] = label[i];
  }

  int choice_;
  std::array<char, kMaxLabel> label_{};
  std::size_t labelSize_;
  std::array<PrinterLine, 2> lines_;
  std::size_t lineCount_;
};

// The command table, ordered by choice number 1 to 37.
std::span<const PrinterCommand> printerCommands();

// The command's bytes in hex, "1B 78 01 / 1B 6B 07": a slash between lines, line ends left out.
std::string commandHex(const PrinterCommand& command);

// Sends each line of the command with that choice number (1 to 37) through the channel, then
// marks the command's end there; a Failure of the channel passes through. Any other number throws
// std::out_of_range. `lineEnds`: each line is followed by CR LF, as the menu sends it; without
// them, only the command's own bytes go.
void sendPrinterCommand(PrinterChannel& channel, int choice, bool lineEnds = true);
// The same lines, as part of a larger unit that the caller begins and ends on the channel.
void sendCommandLines(PrinterChannel& channel, int choice, bool lineEnds = true);
// The command with that choice number, 1 to 37; any other throws std::out_of_range.
const PrinterCommand& printerCommand(int choice);

}  // namespace quill
