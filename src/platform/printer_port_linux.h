// LPT1 on Linux: a printer device file (a parallel port's lp, a USB printer's usblp, a serial
// line or any other character device), reached only by opening its path.
#pragma once

#include <memory>
#include <string>

#include "platform/printer_port.h"

namespace quill {

// The path that stands for LPT1: the environment's value when set and not empty, else the
// build's default. The value is used as a path as it is, never expanded.
std::string lpt1DevicePath(const char* environmentValue, const char* buildDefault);

// The kinds of device whose drivers report printer errors differently.
enum class PrinterDeviceKind { Lp, UsbLp, Terminal, Other };

// Stands for the errno of a write when the device was still busy at the time-out.
inline constexpr int kWriteTimedOut = -1;
// Stands for the status byte when the device gives none.
inline constexpr int kNoPrinterStatus = -1;

// What the device reports for a failed write: `error` is the write's errno, 0 for a write of no
// bytes, or kWriteTimedOut; `status` the LPGETSTATUS byte of an lp or usblp device.
WriteResult linuxWriteReport(int error, PrinterDeviceKind kind, int status);

class LinuxPrinterPort : public PrinterPort {
 public:
  // A byte the device does not take within timeoutMs counts as the device reporting not ready.
  LinuxPrinterPort(std::string devicePath, int timeoutMs);
  // Closes a handle still open, giving the device back its settings.
  ~LinuxPrinterPort() override;
  LinuxPrinterPort(const LinuxPrinterPort&) = delete;
  LinuxPrinterPort& operator=(const LinuxPrinterPort&) = delete;

  // Ignores SIGPIPE, so that a device without a reader fails the write instead of ending the
  // program; restoreCriticalErrors() puts the old disposition back.
  void takeOverCriticalErrors() override;
  void restoreCriticalErrors() override;
  // Only "LPT1" names a device; one handle at a time.
  std::optional<DeviceHandle> open(std::string_view name) override;
  bool isCharacterDevice(DeviceHandle handle) override;
  void setRawMode(DeviceHandle handle) override;
  // No device counts as a network printer.
  bool isNetworkRedirected(DeviceHandle handle) override;
  bool hasParallelPort(DeviceHandle handle) override;
  // Waits for a busy device at most the time-out.
  WriteResult writeByte(DeviceHandle handle, std::uint8_t byte) override;
  void close(DeviceHandle handle) override;

 private:
  struct Device;
  struct SavedSignal;

  Device* device(DeviceHandle handle) const;
  WriteResult report(const Device& device, int error) const;

  std::string devicePath_;
  int timeoutMs_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<SavedSignal> savedSigpipe_;
};

}  // namespace quill
