/*
 * Carries bytes to the printer port through one optional handle, which is the channel's only
 * changing state: empty means closed. Sending opens the device when the handle is empty, while
 * ending, closing or abandoning a command then does nothing. The results of writes and of a
 * command's end go through settle, which drops a spent handle and turns a reported error into an
 * exception.
 */
#include "printer/printer_channel.h"

namespace quill {
namespace {

constexpr std::uint8_t kLineEnd[] = {13, 10};

}  // namespace

// Tests run from the highest rank down and the first match wins: kPaperOut together with kNotReady
// gives kOutOfPaper.
Failure failureForConditions(unsigned conditions) {
  // The machine's extended error information outranks the report's own error code.
  if (conditions & (kSharingViolation | kLockViolation)) return kPermissionDenied;
  if (conditions & kWriteProtected) return kPermissionDenied;
  if (conditions & kUnitNotRecognised) return kDeviceUnavailable;
  if (conditions & kPaperOut) return kOutOfPaper;
  if (conditions & kWriteFault) return kDeviceFault;
  if (conditions & kNotReady) return kDeviceTimeout;
  return kDeviceIoError;
}

PrinterChannel::PrinterChannel(PrinterPort& port) : port_(port) {}

void PrinterChannel::sendLine(std::span<const std::uint8_t> line, bool lineEnd) {
  for (std::uint8_t byte : line) writeByte(byte);
  if (!lineEnd) return;
  for (std::uint8_t byte : kLineEnd) writeByte(byte);
}

void PrinterChannel::sendBlock(std::span<const std::uint8_t> bytes, std::uint64_t& taken) {
  if (bytes.empty()) return;
  if (!handle_) open();
  const BlockResult block = port_.writeBlock(*handle_, bytes);
  // Counted before settle, which may throw: the caller then still learns how much got out.
  taken += block.taken;
  settle(block.result);
}

void PrinterChannel::endCommand() {
  if (handle_) settle(port_.endCommand(*handle_));
}

void PrinterChannel::close() {
  if (!handle_) return;
  port_.close(*handle_);
  handle_.reset();
}

std::optional<AcknowledgedBytes> PrinterChannel::abandon() {
  if (!handle_) return std::nullopt;
  const std::optional<AcknowledgedBytes> taken = port_.abandon(*handle_);
  handle_.reset();
  return taken;
}

// The machine always reports a version of 3.0 or later, so the network check is always made.
void PrinterChannel::open() {
  OpenResult opened = port_.open("LPT1");
  if (!opened.handle) {
    const unsigned conditions = opened.fault.conditions;
    // A refusal that names no condition becomes kDeviceUnavailable here, where
    // failureForConditions(0) would give kDeviceIoError.
    throw PrinterFailure{{conditions ? failureForConditions(conditions) : kDeviceUnavailable},
                         std::move(opened.fault)};
  }
  const DeviceHandle handle = *opened.handle;
  if (!port_.isCharacterDevice(handle)) {
    port_.close(handle);
    throw PrinterFailure{{kDeviceUnavailable}, {}};
  }
  port_.setRawMode(handle);
  if (!port_.isNetworkRedirected(handle) && !port_.hasParallelPort(handle)) {
    port_.close(handle);
    throw PrinterFailure{{kDeviceUnavailable}, {}};
  }
  // Stored only once the checks have passed, so a device turned down above is closed through the
  // port directly and the channel stays closed.
  handle_ = handle;
}

void PrinterChannel::writeByte(std::uint8_t byte) {
  if (!handle_) open();
  settle(port_.writeByte(*handle_, byte));
}

void PrinterChannel::settle(WriteResult result) {
  // Comes before the throw, and for accepted writes too, so that the next byte finds no handle and
  // opens the device again.
  if (result.spent) close();
  switch (result.outcome) {
    case WriteResult::Outcome::Accepted:
      return;
    case WriteResult::Outcome::Refused:
      throw PrinterFailure{{kDeviceUnavailable}, std::move(result.fault)};
    case WriteResult::Outcome::DeviceError:
      const Failure failure = failureForConditions(result.fault.conditions);
      throw PrinterFailure{{failure}, std::move(result.fault)};
  }
}

}  // namespace quill
