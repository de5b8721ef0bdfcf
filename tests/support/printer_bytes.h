// The printer commands as the wire carries them, for tests that look at what a printer got.
#pragma once

#include <cstdint>
#include <string>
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

// The bytes of the command chosen by number (1 to 37), line ends included.
inline std::string commandBytes(int choice) {
  std::string bytes;
  for (const PrinterLine& line : printerCommands()[static_cast<size_t>(choice - 1)].lines()) {
    for (std::uint8_t b : line.bytes()) bytes += static_cast<char>(b);
    bytes += "\r\n";
  }
  return bytes;
}

// Whether the bytes are a run of whole printer commands of the table, back to back.
inline bool wholeCommands(const std::string& bytes) {
  // reachable[i]: the first i bytes split into whole commands.
  std::vector<bool> reachable(bytes.size() + 1, false);
  reachable[0] = true;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (!reachable[i]) continue;
    for (int choice = 1; choice <= 37; ++choice) {
      std::string command = commandBytes(choice);
      if (bytes.compare(i, command.size(), command) == 0) reachable[i + command.size()] = true;
    }
  }
  return reachable[bytes.size()];
}

}  // namespace quill::testing
