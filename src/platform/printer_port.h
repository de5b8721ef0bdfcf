// The printer services the program needs from the machine: the handful of operations a DOS
// program used to reach LPT1. Abstract so that tests can put a fake printer in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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

// What a destination can say of a refusal beyond its conditions and the system's error number,
// for a remedy those cannot pick.
enum class FaultCause {
  Other,         // the conditions and the error number say it all
  NotADevice,    // a path named as a device is a file or a FIFO
  NoSuchQueue,   // the server knows no such queue or printer
  QueueStopped,  // the queue keeps its jobs until someone starts it
  NoLibrary,     // what the destination needs is not installed (libcups)
};

// Why a destination refused an opening, a byte or a command, as it said it: the conditions it
// named (which failure they stand for is the printer channel's to decide), the system's error
// number, and its words ("another program is sending to it", "Broken pipe"). It travels whole
// from the destination to whoever reports it: nobody asks the port afterwards what happened.
// A network printer's connection given up mid-command: of the bytes the system took for it
// (`sent`), those the printer had acknowledged, which may print; the rest were dropped with the
// connection.
struct AcknowledgedBytes {
  std::uint64_t acknowledged = 0;
  std::uint64_t sent = 0;
  bool operator==(const AcknowledgedBytes&) const = default;
};

struct PrinterFault {
  unsigned conditions = 0;  // DeviceCondition bits; none: the destination is not there
  int error = 0;            // errno, 0 when the system gave none
  std::string reason;       // empty when the destination has no words of its own
  FaultCause cause = FaultCause::Other;
  std::optional<AcknowledgedBytes> taken = {};  // where the destination knows what the printer took
};

// "the printer acknowledged 12 of the 345 bytes sent, which may print; the rest were dropped".
inline std::string acknowledgedWords(const AcknowledgedBytes& bytes) {
  std::string words = "the printer acknowledged " + std::to_string(bytes.acknowledged) +
                      " of the " + std::to_string(bytes.sent) +
                      (bytes.sent == 1 ? " byte" : " bytes") + " sent, which may print";
  if (bytes.acknowledged < bytes.sent) words += "; the rest were dropped";
  return words;
}

struct WriteResult {
  enum class Outcome { Accepted, Refused, DeviceError };
  Outcome outcome = Outcome::Accepted;
  PrinterFault fault;  // for Refused and DeviceError; the conditions for DeviceError only
  // The handle takes no more bytes (the device has gone, or the destination takes one connection
  // or job per command and this one is over): it is to be closed, and the next byte opens the
  // destination again.
  bool spent = false;

  static WriteResult accepted() { return {}; }
  static WriteResult refused(PrinterFault fault = {}) {
    fault.conditions = 0;
    return {Outcome::Refused, std::move(fault)};
  }
  static WriteResult deviceError(unsigned conditions, int error = 0, std::string reason = {}) {
    return {Outcome::DeviceError, {conditions, error, std::move(reason)}};
  }
  static WriteResult deviceError(PrinterFault fault) {
    return {Outcome::DeviceError, std::move(fault)};
  }
  WriteResult& spend() {
    spent = true;
    return *this;
  }
};

// What an opening gives: a handle, or none and why the destination refused it (no conditions
// and no words at all: the machine refused the open itself).
struct OpenResult {
  std::optional<DeviceHandle> handle;
  PrinterFault fault;
};

// What one write of a block did: how many of its bytes the device took, in order from the first,
// and how the write ended (Accepted only when it took them all).
struct BlockResult {
  WriteResult result;
  std::size_t taken = 0;
};

// How long a command may take. A menu command is a few bytes: the time-out bounds the whole of
// it, its job included. A report may take many minutes to print: the time-out bounds each stall
// (a block not taken, a connection not made, a job pending or held, a server that does not
// answer), and a job that the printer is working on is waited for until it completes.
enum class CommandPace { Command, Report };

// Called with the destination's own words while it waits for the printer at the end of a
// command ("The printer may not exist or is unavailable at this time."), for a progress line.
using WaitObserver = std::function<void(std::string_view message)>;
// Called with a line for the user when the destination did what it was asked otherwise than
// asked, without failing ("no Script font (fonts-urw-base35: Z003): drawn in DejaVu Sans").
using WarningObserver = std::function<void(std::string_view message)>;

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;

  // Routes the machine's device-error reports to the program for the whole run, so that no
  // device ever waits for an operator; undone by restoreCriticalErrors().
  virtual void takeOverCriticalErrors() = 0;
  virtual void restoreCriticalErrors() = 0;

  // Opens the named device ("LPT1") for writing only.
  virtual OpenResult open(std::string_view name) = 0;
  virtual bool isCharacterDevice(DeviceHandle handle) = 0;
  // Makes the device pass every byte unchanged.
  virtual void setRawMode(DeviceHandle handle) = 0;
  virtual bool isNetworkRedirected(DeviceHandle handle) = 0;
  // Whether the machine's table of parallel ports has an address for the port behind the handle.
  virtual bool hasParallelPort(DeviceHandle handle) = 0;
  // Hands one byte to the device, at once.
  virtual WriteResult writeByte(DeviceHandle handle, std::uint8_t byte) = 0;
  // Marks the end of one printer command on the handle: a destination that takes its work as
  // jobs or connections finishes this one here and reports how it went. A device ignores it.
  virtual WriteResult endCommand(DeviceHandle handle) = 0;
  // Closes the handle; sends nothing to the device.
  virtual void close(DeviceHandle handle) = 0;
  // Gives the command up and closes the handle: what the destination still holds for the
  // printer is dropped where it can be (a network connection is reset), so that nothing prints
  // behind a command that failed. What the printer had taken, where the destination knows it.
  virtual std::optional<AcknowledgedBytes> abandon(DeviceHandle handle) {
    close(handle);
    return std::nullopt;
  }
  // Says which command starts, by its menu label, before any of its bytes: a destination that
  // takes jobs names the job after it. A device has no use for it.
  virtual void beginCommand(std::string_view label, CommandPace pace = CommandPace::Command) {
    static_cast<void>(label);
    static_cast<void>(pace);
  }
  // Hands a block of bytes to the device, as many writes as it needs. The same rules as
  // writeByte for each byte; stops at the first byte refused.
  virtual BlockResult writeBlock(DeviceHandle handle, std::span<const std::uint8_t> bytes) {
    BlockResult block;
    for (std::uint8_t byte : bytes) {
      block.result = writeByte(handle, byte);
      if (block.result.outcome != WriteResult::Outcome::Accepted) break;
      ++block.taken;
    }
    return block;
  }
  // Who hears of the waits at the ends of commands from now on; empty for no one.
  virtual void observeWaits(WaitObserver observer) { static_cast<void>(observer); }
  // Who hears of the destination's warnings from now on; empty for no one.
  virtual void observeWarnings(WarningObserver observer) { static_cast<void>(observer); }
};

}  // namespace quill
