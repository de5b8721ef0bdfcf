/*
 * Turns one destination setting into a working printer: the setting is parsed into a scheme, and
 * the scheme picks the function that checks or opens it. The port holds at most one backend at a
 * time, and the backend's own descriptor serves as the handle callers pass back. Calls that take a
 * handle for output go through one look-up that matches it against the open backend. Job name,
 * pace and observers are kept in the port, so they can be set before open() and outlast a backend
 * that is closed.
 */
#include "destinations/printer_port_linux.h"

#include <signal.h>

#include "destinations/cups_printer_linux.h"
#include "destinations/device_printer_linux.h"
#include "destinations/preview_printer_linux.h"
#include "destinations/printer_backend.h"
#include "destinations/socket_printer_posix.h"

namespace quill {

// Reads the setting afresh and needs no port object, so a check leaves an open LPT1 and its cached
// destination alone.
DestinationCheck checkDestination(const std::string& setting, int timeoutMs) {
  const DestinationReading reading = readDestination(setting);
  const std::optional<PrinterDestination>& destination = reading.destination;
  if (!destination) {
    DestinationCheck check;
    check.fault.reason = "not a printer destination: " + reading.error;
    return check;
  }
  switch (destination->scheme) {
    case DestinationScheme::Device:
      return checkDevicePrinter(destination->path);
    case DestinationScheme::File:
      return checkFilePrinter(destination->path);
    case DestinationScheme::Socket:
      return checkSocketPrinter(destination->address, timeoutMs);
    case DestinationScheme::Preview:
      return checkPreviewPrinter(destination->path, destination->dpi, destination->pins,
                                 destination->topMils);
    // Both schemes leave the switch for the shared call below, which gets the whole destination
    // rather than single fields of it.
    case DestinationScheme::Cups:
    case DestinationScheme::Ipp:
      break;
  }
  return checkCupsPrinter(*destination, timeoutMs);
}

struct LinuxPrinterPort::SavedSignal {
  struct sigaction action {};
};

LinuxPrinterPort::LinuxPrinterPort(std::string setting, int timeoutMs)
    : setting_(std::move(setting)), timeoutMs_(timeoutMs) {}

LinuxPrinterPort::~LinuxPrinterPort() {
  // The backend goes first, while SIGPIPE is still ignored: a write made during its teardown then
  // cannot end the program.
  backend_.reset();
  restoreCriticalErrors();
}

void LinuxPrinterPort::takeOverCriticalErrors() {
  // A second takeover would save SIG_IGN as the old disposition, and the original would be lost.
  if (savedSigpipe_) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  auto saved = std::make_unique<SavedSignal>();
  // Kept only on success, so that restoring never installs a zeroed action that was not read from
  // the system.
  if (::sigaction(SIGPIPE, &ignore, &saved->action) == 0) savedSigpipe_ = std::move(saved);
}

void LinuxPrinterPort::restoreCriticalErrors() {
  if (!savedSigpipe_) return;
  ::sigaction(SIGPIPE, &savedSigpipe_->action, nullptr);
  savedSigpipe_.reset();
}

void LinuxPrinterPort::observeWaits(WaitObserver observer) {
  waitObserver_ = std::move(observer);
  if (backend_) backend_->observeWaits(waitObserver_);
}

void LinuxPrinterPort::observeWarnings(WarningObserver observer) {
  warningObserver_ = std::move(observer);
  if (backend_) backend_->observeWarnings(warningObserver_);
}

// The prefix ends in a blank, so back() always has a character and leading blanks of the label are
// dropped too: "  Print   all" gives "quillmnu: Print all".
void LinuxPrinterPort::beginCommand(std::string_view label, CommandPace pace) {
  pace_ = pace;
  if (backend_) backend_->beginCommand(pace);
  // Runs of blanks pad the menu's columns; in a job list they only look odd.
  jobName_ = "quillmnu: ";
  for (char c : label) {
    if (c == ' ' && jobName_.back() == ' ') continue;
    jobName_ += c;
  }
}

OpenResult LinuxPrinterPort::open(std::string_view name) {
  if (name != "LPT1" || backend_) return {};
  // Read at the first opening, not at start-up: a run that sends nothing never needs it.
  if (!destination_) {
    // Only a setting that parses is cached; a malformed one is read again, and reported again, at
    // each opening.
    DestinationReading reading = readDestination(setting_);
    destination_ = std::move(reading.destination);
    if (!destination_) return {std::nullopt, {0, 0, "not a printer destination: " + reading.error}};
  }
  const PrinterDestination& d = *destination_;
  BackendOpening opening;
  switch (d.scheme) {
    case DestinationScheme::Device:
      opening = openDevicePrinter(d.path, timeoutMs_);
      break;
    case DestinationScheme::File:
      opening = openFilePrinter(d.path, timeoutMs_);
      break;
    case DestinationScheme::Socket:
      opening = openSocketPrinter(d.address, timeoutMs_);
      break;
    case DestinationScheme::Preview:
      opening = openPreviewPrinter(d.path, d.dpi, d.pins, d.topMils);
      break;
    case DestinationScheme::Cups:
    case DestinationScheme::Ipp:
      opening = openCupsPrinter(d, jobName_.empty() ? "quillmnu" : jobName_, timeoutMs_);
      break;
  }
  if (!opening.backend) return {std::nullopt, std::move(opening.fault)};
  backend_ = std::move(opening.backend);
  // A new backend knows nothing of calls made before it existed, so the pace and both observers
  // are handed over here.
  backend_->beginCommand(pace_);
  backend_->observeWaits(waitObserver_);
  backend_->observeWarnings(warningObserver_);
  return {backend_->descriptor(), {}};
}

// Null when nothing is open or the handle is not the open backend's; callers turn that into their
// own answer.
PrinterBackend* LinuxPrinterPort::backend(DeviceHandle handle) const {
  return backend_ && backend_->descriptor() == handle ? backend_.get() : nullptr;
}

bool LinuxPrinterPort::isCharacterDevice(DeviceHandle handle) { return backend(handle) != nullptr; }

void LinuxPrinterPort::setRawMode(DeviceHandle handle) {
  if (PrinterBackend* b = backend(handle)) b->setRawMode();
}

bool LinuxPrinterPort::isNetworkRedirected(DeviceHandle) { return false; }

bool LinuxPrinterPort::hasParallelPort(DeviceHandle handle) { return backend(handle) != nullptr; }

WriteResult LinuxPrinterPort::writeByte(DeviceHandle handle, std::uint8_t byte) {
  PrinterBackend* b = backend(handle);
  if (!b) return WriteResult::refused();
  return b->writeByte(byte);
}

BlockResult LinuxPrinterPort::writeBlock(DeviceHandle handle, std::span<const std::uint8_t> bytes) {
  PrinterBackend* b = backend(handle);
  if (!b) return {WriteResult::refused(), 0};
  return b->writeBlock(bytes);
}

WriteResult LinuxPrinterPort::endCommand(DeviceHandle handle) {
  PrinterBackend* b = backend(handle);
  // With no matching backend there is nothing to finish, so this counts as accepted, whereas the
  // writes are refused.
  if (!b) return WriteResult::accepted();
  return b->endCommand();
}

void LinuxPrinterPort::close(DeviceHandle handle) {
  // The parsed destination stays, so the next open() goes straight to the backend.
  if (backend(handle)) backend_.reset();
}

std::optional<AcknowledgedBytes> LinuxPrinterPort::abandon(DeviceHandle handle) {
  PrinterBackend* b = backend(handle);
  if (!b) return std::nullopt;
  // The count has to be taken before the reset, which destroys the backend that knows it.
  const std::optional<AcknowledgedBytes> taken = b->dropUntaken();
  backend_.reset();
  return taken;
}

}  // namespace quill
