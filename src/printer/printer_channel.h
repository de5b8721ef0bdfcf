// The program's only path to the printer: opens LPT1 on the first byte, keeps it open for the
// run, and hands each byte to the device at once, turning every refusal into a Failure. A handle
// that the port reports spent (a device gone, a destination that takes one job per command) is
// closed, and the next byte opens LPT1 afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "failure.h"
#include "platform/printer_port.h"

namespace quill {

// A printer failure as the channel throws it: the failure the destination's conditions stand
// for, with the destination's own account of it, for a message or a log to give whole. Caught
// as a plain Failure where only the failure counts (the menu's error screen).
struct PrinterFailure : Failure {
  PrinterFault fault;
};

class PrinterChannel {
 public:
  enum class State { Closed, Open };

  explicit PrinterChannel(PrinterPort& port);
  PrinterChannel(const PrinterChannel&) = delete;
  PrinterChannel& operator=(const PrinterChannel&) = delete;

  // Writes the line's bytes, then CR LF unless `lineEnd` is false, one write per byte; opens the
  // device first if Closed. Throws the PrinterFailure of the first byte that does not get
  // through; earlier bytes are out.
  void sendLine(std::span<const std::uint8_t> line, bool lineEnd = true);
  // Writes the bytes as they are, in as few writes as the port needs; opens the device first if
  // Closed. Adds the bytes the device took to `taken`, then throws the PrinterFailure of the first
  // byte that did not get through.
  void sendBlock(std::span<const std::uint8_t> bytes, std::uint64_t& taken);
  // Tells the port which command starts, by its label, before its first line.
  void beginCommand(std::string_view label, CommandPace pace = CommandPace::Command) {
    port_.beginCommand(label, pace);
  }
  // Tells the port that a command is complete, after its last line end; throws the
  // PrinterFailure of a destination that reports the command's job failed. Nothing happens when
  // Closed.
  void endCommand();
  // Closes the handle if Open; sends nothing.
  void close();
  // Closes the handle if Open, giving its command up (PrinterPort::abandon): what the printer
  // had taken of it, where the destination knows it.
  std::optional<AcknowledgedBytes> abandon();

  State state() const { return handle_ ? State::Open : State::Closed; }
  bool isOpen() const { return handle_.has_value(); }

 private:
  void open();
  void writeByte(std::uint8_t byte);
  // Closes a spent handle, then throws the failure that the result reports, if any.
  void settle(WriteResult result);

  PrinterPort& port_;
  std::optional<DeviceHandle> handle_;
};

// The failure that a device's report stands for, when it names several conditions the first
// in order of sharing or lock violation, write protection, unit not recognised, out of paper,
// write fault, not ready; a report naming none of these is any other error.
Failure failureForConditions(unsigned conditions);

}  // namespace quill
