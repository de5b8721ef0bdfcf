// An in-memory printer port: logs every call, keeps the bytes the device accepted, and lets a
// test refuse any opening step or fail any chosen write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/printer_port.h"

namespace quill::testing {

class FakePrinterPort : public PrinterPort {
 public:
  // What the device and the machine answer; change them at any time.
  bool refuseOpen = false;
  bool characterDevice = true;
  bool networkRedirected = false;
  bool parallelPort = true;

  // Every call but writeByte, in order: "takeOver", "restore", "open LPT1", "open refused",
  // "isCharacterDevice", "setRawMode", "isNetworkRedirected", "hasParallelPort", "close".
  std::vector<std::string> calls;
  std::vector<std::uint8_t> delivered;  // bytes the device accepted, in order
  std::size_t writes = 0;               // writeByte calls so far, failed ones included
  int opens = 0;                        // successful opens
  int closes = 0;
  bool criticalErrorsTakenOver = false;

  // The writeByte call with this index (0 = the first since construction) gives `result`
  // instead of delivering its byte.
  void failWrite(std::size_t index, WriteResult result) { failures_[index] = result; }
  // The same for the n-th write from now (0 = the next one).
  void failWriteFromNow(std::size_t n, WriteResult result) { failWrite(writes + n, result); }

  void takeOverCriticalErrors() override;
  void restoreCriticalErrors() override;
  std::optional<DeviceHandle> open(std::string_view name) override;
  bool isCharacterDevice(DeviceHandle handle) override;
  void setRawMode(DeviceHandle handle) override;
  bool isNetworkRedirected(DeviceHandle handle) override;
  bool hasParallelPort(DeviceHandle handle) override;
  WriteResult writeByte(DeviceHandle handle, std::uint8_t byte) override;
  void close(DeviceHandle handle) override;

  // The handle the last successful open gave, or -1.
  DeviceHandle lastHandle() const { return lastHandle_; }

 private:
  // A call on a handle that is not open fails the running test.
  void expectOpen(DeviceHandle handle, const char* call) const;

  std::map<std::size_t, WriteResult> failures_;
  DeviceHandle nextHandle_ = 5;
  DeviceHandle lastHandle_ = -1;
  std::vector<DeviceHandle> open_;
};

}  // namespace quill::testing
