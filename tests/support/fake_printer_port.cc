/*
 * Plays the printer port in memory, answering from public fields and from results scripted by call
 * index. A successful open adds a handle to open_, the calls that take a handle check it there,
 * and close removes it. Writes and command ends have separate counters, so scripting one does not
 * shift the other.
 */
#include "support/fake_printer_port.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quill::testing {

void FakePrinterPort::takeOverCriticalErrors() {
  calls.push_back("takeOver");
  criticalErrorsTakenOver = true;
}

void FakePrinterPort::restoreCriticalErrors() {
  calls.push_back("restore");
  criticalErrorsTakenOver = false;
}

OpenResult FakePrinterPort::open(std::string_view name) {
  if (onDeviceCall) onDeviceCall();
  // Any name but LPT1 is refused with a default fault; openFault is reported only when refuseOpen
  // is set.
  if (refuseOpen || name != "LPT1") {
    calls.push_back("open refused");
    return {std::nullopt, refuseOpen ? openFault : PrinterFault{}};
  }
  calls.push_back("open " + std::string(name));
  ++opens;
  // Handles count up from 5 and are not reused, so a handle kept from before a close and a second
  // open (5, then 6) still fails expectOpen.
  lastHandle_ = nextHandle_++;
  open_.push_back(lastHandle_);
  return {lastHandle_, {}};
}

bool FakePrinterPort::isCharacterDevice(DeviceHandle handle) {
  expectOpen(handle, "isCharacterDevice");
  calls.push_back("isCharacterDevice");
  return characterDevice;
}

void FakePrinterPort::setRawMode(DeviceHandle handle) {
  expectOpen(handle, "setRawMode");
  calls.push_back("setRawMode");
}

bool FakePrinterPort::isNetworkRedirected(DeviceHandle handle) {
  expectOpen(handle, "isNetworkRedirected");
  calls.push_back("isNetworkRedirected");
  return networkRedirected;
}

bool FakePrinterPort::hasParallelPort(DeviceHandle handle) {
  expectOpen(handle, "hasParallelPort");
  calls.push_back("hasParallelPort");
  return parallelPort;
}

WriteResult FakePrinterPort::writeByte(DeviceHandle handle, std::uint8_t byte) {
  if (onDeviceCall) onDeviceCall();
  expectOpen(handle, "writeByte");
  // The index is used up even when the write fails. With failWrite(1), the second byte is not
  // delivered, and a retry of it has index 2 and goes through.
  const std::size_t index = writes++;
  if (auto it = failures_.find(index); it != failures_.end()) return it->second;
  delivered.push_back(byte);
  return WriteResult::accepted();
}

WriteResult FakePrinterPort::endCommand(DeviceHandle handle) {
  expectOpen(handle, "endCommand");
  const std::size_t index = commandEnds++;
  if (auto it = endFailures_.find(index); it != endFailures_.end()) return it->second;
  return endResult;
}

void FakePrinterPort::beginCommand(std::string_view label, CommandPace pace) {
  begun.emplace_back(label, pace);
}

void FakePrinterPort::close(DeviceHandle handle) {
  expectOpen(handle, "close");
  calls.push_back("close");
  ++closes;
  std::erase(open_, handle);
}

// ADD_FAILURE does not stop the test, so the caller still logs the call and answers.
void FakePrinterPort::expectOpen(DeviceHandle handle, const char* call) const {
  if (std::find(open_.begin(), open_.end(), handle) == open_.end()) {
    ADD_FAILURE() << call << " on handle " << handle << ", which is not open";
  }
}

}  // namespace quill::testing
