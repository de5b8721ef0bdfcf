// One open destination behind the Linux printer port: a device file, a file or FIFO, a network
// printer's connection, a CUPS job. Each kind lives in a file of its own; the port picks one by
// the setting's scheme and hands the channel's calls to it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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
  virtual bool isCharacterDevice() const = 0;
  virtual void setRawMode() {}
  virtual bool isNetworkRedirected() const = 0;
  virtual bool hasParallelPort() const { return true; }
  virtual WriteResult writeByte(std::uint8_t byte) = 0;
  // The same as writeByte for each byte, in as few writes as the destination takes them in.
  virtual BlockResult writeBlock(std::span<const std::uint8_t> bytes) = 0;
  // The pace of the command whose bytes come next (see CommandPace).
  virtual void beginCommand(CommandPace pace) { pace_ = pace; }
  virtual WriteResult endCommand() { return WriteResult::accepted(); }
  // Who hears of the waits at the ends of commands; set by the port after each opening.
  void observeWaits(WaitObserver observer) { waitObserver_ = std::move(observer); }
  void observeWarnings(WarningObserver observer) { warningObserver_ = std::move(observer); }

  // Why the last write or command end failed, in the system's words ("Broken pipe"); empty when
  // the system gave no reason of its own.
  const std::string& reason() const { return reason_; }

 protected:
  // Passes the destination's words on while it waits for the printer.
  void noteWait(std::string_view message) const {
    if (waitObserver_) waitObserver_(message);
  }
  void noteWarning(std::string_view message) const {
    if (warningObserver_) warningObserver_(message);
  }

  std::string reason_;
  CommandPace pace_ = CommandPace::Command;
  WaitObserver waitObserver_;
  WarningObserver warningObserver_;
};

// An opening: the destination, or the conditions it reported and why, in the system's words.
struct BackendOpening {
  std::unique_ptr<PrinterBackend> backend;
  unsigned conditions = 0;
  std::string reason;

  static BackendOpening opened(std::unique_ptr<PrinterBackend> backend) {
    return {std::move(backend), 0, {}};
  }
  static BackendOpening failed(unsigned conditions, std::string reason) {
    return {nullptr, conditions, std::move(reason)};
  }
};

// What a look at a destination found, without a byte sent: facts to show, one a line, and
// whether a command would reach the printer now; when not, the conditions and why.
struct DestinationCheck {
  std::vector<std::pair<std::string, std::string>> facts;  // ("kind", "USB printer (usblp)")
  bool ready = false;
  unsigned conditions = 0;  // none: unavailable
  std::string reason;
};

}  // namespace quill
