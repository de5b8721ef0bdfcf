// LPT1 on Linux: whatever the one setting names (see printer_destination.h), reached through
// the backend of its scheme. Device files and files are kept open for the run; a network printer
// gets one connection per command and a CUPS or IPP destination one job per command.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "destinations/printer_destination.h"
#include "platform/printer_port.h"

namespace quill {

class PrinterBackend;

class LinuxPrinterPort : public PrinterPort {
 public:
  // timeoutMs: how long a busy device may take one byte, a connection may take to be made (name
  // look-up included), and a job may take to print.
  LinuxPrinterPort(std::string setting, int timeoutMs);
  // Closes a destination still open, giving a device back its settings.
  ~LinuxPrinterPort() override;
  LinuxPrinterPort(const LinuxPrinterPort&) = delete;
  LinuxPrinterPort& operator=(const LinuxPrinterPort&) = delete;

  // Ignores SIGPIPE, so that a device without a reader fails the write instead of ending the
  // program; restoreCriticalErrors() puts the old disposition back.
  void takeOverCriticalErrors() override;
  void restoreCriticalErrors() override;
  // Only "LPT1" names a device; one handle at a time. A malformed setting gives nothing, and
  // says why.
  OpenResult open(std::string_view name) override;
  // A destination that opened is a port the program may use: each backend refuses at its
  // opening what is not (a path that is not a character device, an lp minor with no port). So
  // every open handle is a character device with a port of its own, and none is redirected.
  bool isCharacterDevice(DeviceHandle handle) override;
  void setRawMode(DeviceHandle handle) override;
  bool isNetworkRedirected(DeviceHandle handle) override;
  bool hasParallelPort(DeviceHandle handle) override;
  // Waits for a busy device at most the time-out.
  WriteResult writeByte(DeviceHandle handle, std::uint8_t byte) override;
  WriteResult endCommand(DeviceHandle handle) override;
  void close(DeviceHandle handle) override;
  std::optional<AcknowledgedBytes> abandon(DeviceHandle handle) override;
  // Names the job of the command about to start, for destinations that keep jobs, and gives the
  // destination its pace.
  void beginCommand(std::string_view label, CommandPace pace = CommandPace::Command) override;
  BlockResult writeBlock(DeviceHandle handle, std::span<const std::uint8_t> bytes) override;
  void observeWaits(WaitObserver observer) override;
  void observeWarnings(WarningObserver observer) override;

  const std::string& setting() const { return setting_; }

 private:
  PrinterBackend* backend(DeviceHandle handle) const;

  std::string setting_;
  std::optional<PrinterDestination> destination_;
  int timeoutMs_;
  std::string jobName_;
  CommandPace pace_ = CommandPace::Command;
  WaitObserver waitObserver_;
  WarningObserver warningObserver_;
  std::unique_ptr<PrinterBackend> backend_;
  struct SavedSignal;
  std::unique_ptr<SavedSignal> savedSigpipe_;
};

}  // namespace quill
