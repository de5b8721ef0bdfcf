// The printer commands as the wire carries them, for tests that send the whole table.
#pragma once

#include <cstdint>
#include <vector>

#include "printer/printer_channel.h"
#include "printer/printer_commands.h"

namespace quill::testing {

using Bytes = std::vector<std::uint8_t>;

// The wire bytes of every command, 1 to 37, in order.
inline Bytes allCommandBytes() {
  Bytes bytes;
  for (const PrinterCommand& command : printerCommands()) {
    for (const PrinterLine& line : command.lines()) {
      bytes.insert(bytes.end(), line.bytes().begin(), line.bytes().end());
      bytes.insert(bytes.end(), {0x0D, 0x0A});
    }
  }
  return bytes;
}

inline void sendAllCommands(PrinterChannel& channel) {
  for (const PrinterCommand& command : printerCommands()) {
    sendPrinterCommand(channel, command.choice());
  }
}

}  // namespace quill::testing
