// The printer services the program needs from the machine: the handful of operations a DOS
// program used to reach LPT1. Abstract so that tests can put a fake printer in its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quill {

using DeviceHandle = int;

// What a device reports when it fails during a write: the conditions it names, as bits. A report
// may name several; the printer channel decides which one counts.
enum DeviceCondition : unsigned {
  kSharingViolation = 1u << 0,
  kLockViolation = 1u << 1,
  kWriteProtected = 1u << 2,
  kUnitNotRecognised = 1u << 3,
  kPaperOut = 1u << 4,
  kWriteFault = 1u << 5,
  kNotReady = 1u << 6,
  kOtherError = 1u << 7,
};

struct WriteResult {
  enum class Outcome { Accepted, Refused, DeviceError };
  Outcome outcome = Outcome::Accepted;
  unsigned conditions = 0;  // DeviceCondition bits, for DeviceError only

  static WriteResult accepted() { return {}; }
  static WriteResult refused() { return {Outcome::Refused, 0}; }
  static WriteResult deviceError(unsigned conditions) { return {Outcome::DeviceError, conditions}; }
};

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;

  // Routes the machine's device-error reports to the program for the whole run, so that no
  // device ever waits for an operator; undone by restoreCriticalErrors().
  virtual void takeOverCriticalErrors() = 0;
  virtual void restoreCriticalErrors() = 0;

  // Opens the named device ("LPT1") for writing only; nothing when the machine refuses.
  virtual std::optional<DeviceHandle> open(std::string_view name) = 0;
  virtual bool isCharacterDevice(DeviceHandle handle) = 0;
  // Makes the device pass every byte unchanged.
  virtual void setRawMode(DeviceHandle handle) = 0;
  virtual bool isNetworkRedirected(DeviceHandle handle) = 0;
  // Whether the machine's table of parallel ports has an address for the port behind the handle.
  virtual bool hasParallelPort(DeviceHandle handle) = 0;
  // Hands one byte to the device, at once.
  virtual WriteResult writeByte(DeviceHandle handle, std::uint8_t byte) = 0;
  // Closes the handle; sends nothing to the device.
  virtual void close(DeviceHandle handle) = 0;
};

}  // namespace quill
