// One open destination behind the Linux printer port: a device file, a file or FIFO, a network
// printer's connection, a CUPS job. Each kind lives in a file of its own; the port picks one by
// the setting's scheme and hands the channel's calls to it.
//
// A backend of a new kind needs only descriptor() and writeBlock(), and endCommand() when it
// settles its work at a command's end. It refuses at its opening anything it cannot serve as a
// printer port (the port then answers the channel's questions about the handle for it), and
// reports every refusal whole, as a PrinterFault in its results.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/printer_port.h"

namespace quill {

class PrinterBackend {
 public:
  // Closes the destination, giving a device back the settings it was found with.
  virtual ~PrinterBackend() = default;

  // The descriptor behind the destination, which stands for it as the port's handle.
  virtual int descriptor() const = 0;
  // Makes the destination pass every byte unchanged, where it would otherwise change some.
  virtual void setRawMode() {}
  // One byte, at once; by default a block of one.
  virtual WriteResult writeByte(std::uint8_t byte) { return writeBlock({&byte, 1}).result; }
  // The same as writeByte for each byte, in as few writes as the destination takes them in.
  virtual BlockResult writeBlock(std::span<const std::uint8_t> bytes) = 0;
  // The pace of the command whose bytes come next (see CommandPace).
  virtual void beginCommand(CommandPace pace) { pace_ = pace; }
  // Ends the command: a destination that takes jobs or connections settles it here.
  virtual WriteResult endCommand() { return WriteResult::accepted(); }
  // Gives the command up at once, for a caller that ends it without success (a cancel): what the
  // destination still holds for the printer is dropped (a network connection is reset), and
  // what the printer had taken of it is said where the destination knows it. Nothing more goes
  // out; the destination is then only to be closed.
  virtual std::optional<AcknowledgedBytes> dropUntaken() { return std::nullopt; }
  // Who hears of the waits at the ends of commands; set by the port after each opening.
  void observeWaits(WaitObserver observer) { waitObserver_ = std::move(observer); }
  void observeWarnings(WarningObserver observer) { warningObserver_ = std::move(observer); }

 protected:
  // Passes the destination's words on while it waits for the printer.
  void noteWait(std::string_view message) const {
    if (waitObserver_) waitObserver_(message);
  }
  void noteWarning(std::string_view message) const {
    if (warningObserver_) warningObserver_(message);
  }

  CommandPace pace_ = CommandPace::Command;
  WaitObserver waitObserver_;
  WarningObserver warningObserver_;
};

// An opening: the destination, or why it was refused.
struct BackendOpening {
  std::unique_ptr<PrinterBackend> backend;
  PrinterFault fault;

  static BackendOpening opened(std::unique_ptr<PrinterBackend> backend) {
    return {std::move(backend), {}};
  }
  static BackendOpening failed(PrinterFault fault) { return {nullptr, std::move(fault)}; }
};

// What a look at a destination found, without a byte sent: facts to show, one a line, and
// whether a command would reach the printer now; when not, why, as a command would be told.
struct DestinationCheck {
  std::vector<std::pair<std::string, std::string>> facts;  // ("kind", "USB printer (usblp)")
  bool ready = false;
  PrinterFault fault;
};

// Looks at what the setting names and whether a command would reach it now, sending nothing.
DestinationCheck checkDestination(const std::string& setting, int timeoutMs);

}  // namespace quill
