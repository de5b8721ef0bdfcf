/*
 * Sends the menu's commands through a PrinterChannel to a fake port and compares the bytes that
 * arrive with a separate table of hex text. The port's record also shows how often the device was
 * opened and closed and how many command ends were marked. One test arms a failure on a chosen
 * write to see what a broken command leaves behind and how the next one fares. The last checks
 * that a number outside the table causes no call on the port.
 */
#include "printer/printer_commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "printer/printer_channel.h"
#include "support/fake_printer_port.h"

namespace quill {
namespace {

using testing::FakePrinterPort;

// Groups are split at white space and read until the text ends or one is not hex. Each must fit a
// byte, as the cast keeps only the low eight bits.
std::vector<std::uint8_t> hexBytes(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::uint8_t> bytes;
  for (unsigned value; in >> std::hex >> value;) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

struct Expected {
  int choice;
  std::string_view label;
  std::string_view wire;  // hex, line ends included
};

// Labels are compared character for character, double spaces included. A two-line command such as
// 7 has 0D 0A in the middle as well as at the end. In 3 and 6 the first 0A belongs to the command
// itself; only the last two bytes are the line end.
constexpr Expected kExpected[] = {
    {1, "Initialize/Reset Printer", "1B 40 0D 0A"},
    {2, "Form Feed", "0C 0D 0A"},
    {3, "Line Feed", "0A 0D 0A"},
    {4, "1/6 inch line spacing", "1B 32 0D 0A"},
    {5, "1/8 inch  line spacing", "1B 30 0D 0A"},
    {6, "1/18 inch line spacing", "1B 33 0A 0D 0A"},
    {7, "Select 10 CPI", "12 0D 0A 1B 50 0D 0A"},
    {8, "Select 12 CPI", "12 0D 0A 1B 4D 0D 0A"},
    {9, "Select 15 CPI", "12 0D 0A 1B 67 0D 0A"},
    {10, "Select 17 CPI (Condensed)", "0F 0D 0A"},
    {11, "Select 20 CPI", "1B 4D 0F 0D 0A"},
    {12, "Select Double-Width Mode", "1B 57 01 0D 0A"},
    {13, "Cancel Double-Width Mode", "1B 57 00 0D 0A"},
    {14, "Select Double-Hight Mode", "1B 77 01 0D 0A"},
    {15, "Cancel Double-Hight Mode", "1B 77 00 0D 0A"},
    {16, "Select Double-Strike Mode", "1B 47 0D 0A"},
    {17, "Cancel Double-Strike Mode", "1B 48 0D 0A"},
    {18, "Select Emphasized Mode", "1B 45 0D 0A"},
    {19, "Cancel Emphasized Mode", "1B 46 0D 0A"},
    {20, "Select Superscript Mode", "1B 53 00 0D 0A"},
    {21, "Cancel Superscript Mode", "1B 54 0D 0A"},
    {22, "Select Subscript Mode", "1B 53 01 0D 0A"},
    {23, "Cancel Subscript Mode", "1B 54 0D 0A"},
    {24, "Select Italic Mode", "1B 34 0D 0A"},
    {25, "Cancel Italic Mode", "1B 35 0D 0A"},
    {26, "Normal Character Style", "1B 71 00 0D 0A"},
    {27, "Outline Character Style", "1B 71 01 0D 0A"},
    {28, "Shadow Character Style", "1B 71 02 0D 0A"},
    {29, "Outline & shadow Ch. Style", "1B 71 03 0D 0A"},
    {30, "Roman Font(Letter Quality)", "1B 78 01 0D 0A 1B 6B 00 0D 0A"},
    {31, "Scans Serif Font   (LQ)", "1B 78 01 0D 0A 1B 6B 01 0D 0A"},
    {32, "Courier Font       (LQ)", "1B 78 01 0D 0A 1B 6B 02 0D 0A"},
    {33, "Prestige Font      (LQ)", "1B 78 01 0D 0A 1B 6B 03 0D 0A"},
    {34, "Script Font        (LQ)", "1B 78 01 0D 0A 1B 6B 04 0D 0A"},
    {35, "OCR-B Font         (LQ)", "1B 78 01 0D 0A 1B 6B 05 0D 0A"},
    {36, "Orator Font        (LQ)", "1B 78 01 0D 0A 1B 6B 07 0D 0A"},
    {37, "Draft Font", "1B 78 00 0D 0A"},
};

// All 37 commands through one channel: each arrives as its own stream, back to back with the
// next, and the device is opened once for the lot.
TEST(PrinterCommands, EveryCommandSendsItsBytesAndLineEnds) {
  // A different size ends the test here, because the loop indexes the table with choice - 1.
  ASSERT_EQ(printerCommands().size(), std::size(kExpected));
  FakePrinterPort port;
  PrinterChannel channel(port);
  std::size_t offset = 0;
  for (const Expected& e : kExpected) {
    const PrinterCommand& command = printerCommands()[e.choice - 1];
    EXPECT_EQ(command.choice(), e.choice);
    EXPECT_EQ(command.label(), e.label) << e.choice;
    sendPrinterCommand(channel, e.choice);
    const std::vector<std::uint8_t> wire = hexBytes(e.wire);
    // The slice compared next must lie within the delivered bytes, so a short delivery stops the
    // test.
    ASSERT_LE(offset + wire.size(), port.delivered.size()) << e.choice;
    EXPECT_EQ(
        std::vector(port.delivered.begin() + offset, port.delivered.begin() + offset + wire.size()),
        wire)
        << e.choice;
    offset += wire.size();
  }
  // Nothing may follow the last command's line end.
  EXPECT_EQ(port.delivered.size(), offset);
  EXPECT_EQ(port.opens, 1);
  EXPECT_EQ(port.closes, 0);
  EXPECT_EQ(port.commandEnds, std::size(kExpected)) << "each command's end is marked once";
}

// A failure on any byte of a two-line command, its line ends included, leaves exactly the bytes
// before it delivered; the next command then goes out whole on the same handle.
TEST(PrinterCommands, FailureAtEachBytePositionStopsTheCommandThere) {
  const std::vector<std::uint8_t> wire = hexBytes("1B 78 01 0D 0A 1B 6B 07 0D 0A");
  // Positions 3 and 4 are the first line's CR and LF, 5 to 7 the second line, 8 and 9 its line
  // end. Each round has a fresh port and channel, so the counts start from zero.
  for (std::size_t failing = 0; failing < wire.size(); ++failing) {
    FakePrinterPort port;
    PrinterChannel channel(port);
    port.failWrite(failing, WriteResult::deviceError(kPaperOut));
    try {
      sendPrinterCommand(channel, 36);
      ADD_FAILURE() << "no failure at byte " << failing;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure, (Failure{27, "Out of paper"}));
    }
    EXPECT_EQ(port.delivered, std::vector(wire.begin(), wire.begin() + failing)) << failing;
    // Each write carries one byte: a failure at position 3 means four writes, of which three were
    // delivered.
    EXPECT_EQ(port.writes, failing + 1) << "bytes after the failing one were offered";
    EXPECT_EQ(port.commandEnds, 0u) << "a broken command was marked as ended";

    const DeviceHandle handle = port.lastHandle();
    // Emptied so that the comparison below sees only the next command, not the start of the broken
    // one.
    port.delivered.clear();
    sendPrinterCommand(channel, 3);
    EXPECT_EQ(port.delivered, hexBytes("0A 0D 0A")) << failing;
    EXPECT_EQ(port.opens, 1);
    EXPECT_EQ(port.lastHandle(), handle);
  }
}

TEST(PrinterCommands, NumberOutsideTheTableIsAProgrammingError) {
  FakePrinterPort port;
  PrinterChannel channel(port);
  // 0 and 38 are the nearest numbers outside the range.
  for (int choice : {0, 38, -1}) {
    EXPECT_THROW(sendPrinterCommand(channel, choice), std::out_of_range) << choice;
  }
  // The number is checked before the device is touched, so not even an open is recorded.
  EXPECT_TRUE(port.calls.empty());
}

}  // namespace
}  // namespace quill
