/*
 * A constant table holds each menu entry's number, label and one or two lines of bytes; the
 * functions list it, look an entry up, spell its bytes in hexadecimal or send it. What is sent
 * goes through printerCommand, which checks the number, and then line by line to the channel.
 * Entries are found by position, so their order and numbers must agree.
 */
#include "printer/printer_commands.h"

#include <stdexcept>

#include "printer/printer_channel.h"

namespace quill {
namespace {

// Labels are the menu's own texts, padding inside them included.
constexpr PrinterCommand kCommands[] = {
    {1, "Initialize/Reset Printer", {27, 64}},
    {2, "Form Feed", {12}},
    {3, "Line Feed", {10}},
    {4, "1/6 inch line spacing", {27, 50}},
    {5, "1/8 inch  line spacing", {27, 48}},
    {6, "1/18 inch line spacing", {27, 51, 10}},
    {7, "Select 10 CPI", {18}, {27, 80}},
    {8, "Select 12 CPI", {18}, {27, 77}},
    {9, "Select 15 CPI", {18}, {27, 103}},
    {10, "Select 17 CPI (Condensed)", {15}},
    {11, "Select 20 CPI", {27, 77, 15}},
    {12, "Select Double-Width Mode", {27, 87, 1}},
    {13, "Cancel Double-Width Mode", {27, 87, 0}},
    {14, "Select Double-Hight Mode", {27, 119, 1}},
    {15, "Cancel Double-Hight Mode", {27, 119, 0}},
    {16, "Select Double-Strike Mode", {27, 71}},
    {17, "Cancel Double-Strike Mode", {27, 72}},
    {18, "Select Emphasized Mode", {27, 69}},
    {19, "Cancel Emphasized Mode", {27, 70}},
    {20, "Select Superscript Mode", {27, 83, 0}},
    {21, "Cancel Superscript Mode", {27, 84}},
    {22, "Select Subscript Mode", {27, 83, 1}},
    {23, "Cancel Subscript Mode", {27, 84}},
    {24, "Select Italic Mode", {27, 52}},
    {25, "Cancel Italic Mode", {27, 53}},
    {26, "Normal Character Style", {27, 113, 0}},
    {27, "Outline Character Style", {27, 113, 1}},
    {28, "Shadow Character Style", {27, 113, 2}},
    {29, "Outline & shadow Ch. Style", {27, 113, 3}},
    {30, "Roman Font(Letter Quality)", {27, 120, 1}, {27, 107, 0}},
    {31, "Scans Serif Font   (LQ)", {27, 120, 1}, {27, 107, 1}},
    {32, "Courier Font       (LQ)", {27, 120, 1}, {27, 107, 2}},
    {33, "Prestige Font      (LQ)", {27, 120, 1}, {27, 107, 3}},
    {34, "Script Font        (LQ)", {27, 120, 1}, {27, 107, 4}},
    {35, "OCR-B Font         (LQ)", {27, 120, 1}, {27, 107, 5}},
    {36, "Orator Font        (LQ)", {27, 120, 1}, {27, 107, 7}},
    {37, "Draft Font", {27, 120, 0}},
};

}  // namespace

std::span<const PrinterCommand> printerCommands() { return kCommands; }

// A slash parts the lines and a space the bytes, with two digits for each byte: entry 7, {18} then
// {27, 80}, gives "12 / 1B 50".
std::string commandHex(const PrinterCommand& command) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const PrinterLine& line : command.lines()) {
    if (!text.empty()) text += " /";
    for (std::uint8_t byte : line.bytes()) {
      if (!text.empty()) text += ' ';
      text += kDigits[byte >> 4];
      text += kDigits[byte & 15];
    }
  }
  return text;
}

const PrinterCommand& printerCommand(int choice) {
  // The bound follows the table's size, while the message states 37 by hand and has to change with
  // it.
  if (choice < 1 || choice > static_cast<int>(std::size(kCommands))) {
    throw std::out_of_range("printer command number outside 1 to 37");
  }
  return kCommands[choice - 1];
}

// Sends the lines alone and tells the port of no command. Entry 7 goes out as 12 0D 0A 1B 50 0D
// 0A, or as 12 1B 50 without line ends.
void sendCommandLines(PrinterChannel& channel, int choice, bool lineEnds) {
  for (const PrinterLine& line : printerCommand(choice).lines()) {
    channel.sendLine(line.bytes(), lineEnds);
  }
}

void sendPrinterCommand(PrinterChannel& channel, int choice, bool lineEnds) {
  // The lookup comes first, so a number outside the table throws before the port hears of a
  // command; a line that fails throws past endCommand.
  channel.beginCommand(printerCommand(choice).label());
  sendCommandLines(channel, choice, lineEnds);
  channel.endCommand();
}

}  // namespace quill
