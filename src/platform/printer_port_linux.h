// LPT1 on Linux: a printer device file (a parallel port's lp, a USB printer's usblp, a serial
// line or any other character device), reached only by opening its path, or a network printer
// that takes raw bytes on a TCP stream, reached by a setting "socket://HOST[:PORT]".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/printer_port.h"

namespace quill {

// The setting that stands for LPT1: the environment's value when set and not empty, else the
// build's default. The value is used as a path or an address as it is, never expanded.
std::string lpt1DevicePath(const char* environmentValue, const char* buildDefault);

// Where a network printer listens: HOST is a name or an IPv4 address, or an IPv6 address in
// brackets; PORT is 1 to 65535.
struct NetworkPrinterAddress {
  std::string host;          // without the brackets of an IPv6 address
  std::string port;          // decimal, without leading zeros
  bool numericHost = false;  // an IPv6 address, given in brackets: never looked up as a name
  bool operator==(const NetworkPrinterAddress&) const = default;
};

inline constexpr std::string_view kNetworkPrinterScheme = "socket://";
inline constexpr int kDefaultNetworkPrinterPort = 9100;

// Whether the setting names a network printer: it starts with "socket://", well formed or not.
bool isNetworkPrinterSetting(std::string_view setting);
// The address of a "socket://HOST[:PORT]" setting; nothing when it is not exactly of that form.
std::optional<NetworkPrinterAddress> parseNetworkPrinter(std::string_view setting);

// The kinds of device whose drivers report printer errors differently.
enum class PrinterDeviceKind { Lp, UsbLp, Terminal, Other, Network };

// Stands for the errno of a write when the device was still busy at the time-out.
inline constexpr int kWriteTimedOut = -1;
// Stands for the status byte when the device gives none.
inline constexpr int kNoPrinterStatus = -1;

// What the device reports for a failed write: `error` is the write's errno, 0 for a write of no
// bytes, or kWriteTimedOut; `status` the LPGETSTATUS byte of an lp or usblp device.
WriteResult linuxWriteReport(int error, PrinterDeviceKind kind, int status);

class LinuxPrinterPort : public PrinterPort {
 public:
  // A byte the device does not take within timeoutMs counts as the device reporting not ready;
  // a network printer that does not take the connection within timeoutMs is unavailable.
  LinuxPrinterPort(std::string devicePath, int timeoutMs);
  // Closes a handle still open, giving the device back its settings.
  ~LinuxPrinterPort() override;
  LinuxPrinterPort(const LinuxPrinterPort&) = delete;
  LinuxPrinterPort& operator=(const LinuxPrinterPort&) = delete;

  // Ignores SIGPIPE, so that a device without a reader fails the write instead of ending the
  // program; restoreCriticalErrors() puts the old disposition back.
  void takeOverCriticalErrors() override;
  void restoreCriticalErrors() override;
  // Only "LPT1" names a device; one handle at a time. A network printer is connected to here;
  // a malformed address, or one that refuses or does not answer in time, gives nothing.
  std::optional<DeviceHandle> open(std::string_view name) override;
  // A network printer counts as a character device.
  bool isCharacterDevice(DeviceHandle handle) override;
  // A network printer's stream stops holding small writes back, so each byte leaves at once.
  void setRawMode(DeviceHandle handle) override;
  // Only a network printer counts as redirected to the network.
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
