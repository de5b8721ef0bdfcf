// An in-memory printer port: logs every call, keeps the bytes the device accepted, and lets a
// test refuse any opening step or fail any chosen write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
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

  // Every call but writeByte and endCommand, in order: "takeOver", "restore", "open LPT1",
  // "open refused",
  // "isCharacterDevice", "setRawMode", "isNetworkRedirected", "hasParallelPort", "close".
  std::vector<std::string> calls;
  std::vector<std::uint8_t> delivered;  // bytes the device accepted, in order
  std::size_t writes = 0;               // writeByte calls so far, failed ones included
  std::size_t commandEnds = 0;          // endCommand calls so far
  // beginCommand calls so far, in order: the label and the pace.
  std::vector<std::pair<std::string, CommandPace>> begun;
  int opens = 0;  // successful opens
  int closes = 0;
  bool criticalErrorsTakenOver = false;

  // The writeByte call with this index (0 = the first since construction) gives `result`
  // instead of delivering its byte.
  void failWrite(std::size_t index, WriteResult result) { failures_[index] = result; }
  // The same for the n-th write from now (0 = the next one).
  void failWriteFromNow(std::size_t n, WriteResult result) { failWrite(writes + n, result); }
  // The endCommand call with this index (0 = the first) gives `result`; the others, `endResult`.
  void failEndCommand(std::size_t index, WriteResult result) { endFailures_[index] = result; }
  WriteResult endResult = WriteResult::accepted();
  // Open fails reporting this, when refuseOpen is set.
  PrinterFault openFault;
  // Called as each open and each writeByte begins, before the device is touched: lets a test
  // look at the rest of the program at the moment the printer is tried.
  std::function<void()> onDeviceCall;

  void takeOverCriticalErrors() override;
  void restoreCriticalErrors() override;
  OpenResult open(std::string_view name) override;
  bool isCharacterDevice(DeviceHandle handle) override;
  void setRawMode(DeviceHandle handle) override;
  bool isNetworkRedirected(DeviceHandle handle) override;
  bool hasParallelPort(DeviceHandle handle) override;
  WriteResult writeByte(DeviceHandle handle, std::uint8_t byte) override;
  WriteResult endCommand(DeviceHandle handle) override;
  void close(DeviceHandle handle) override;
  void beginCommand(std::string_view label, CommandPace pace = CommandPace::Command) override;

  // The handle the last successful open gave, or -1.
  DeviceHandle lastHandle() const { return lastHandle_; }

 private:
  // A call on a handle that is not open fails the running test.
  void expectOpen(DeviceHandle handle, const char* call) const;

  std::map<std::size_t, WriteResult> failures_;
  std::map<std::size_t, WriteResult> endFailures_;
  DeviceHandle nextHandle_ = 5;
  DeviceHandle lastHandle_ = -1;
  std::vector<DeviceHandle> open_;
};

}  // namespace quill::testing
