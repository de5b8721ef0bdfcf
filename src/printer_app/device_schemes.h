// The devices of this application as PAPPL device schemes: the kernel's printer devices
// ("lp:/dev/usb/lp0", "lp:/dev/lp0"), serial lines with their speed
// ("serial:/dev/ttyS0?baud=9600"), files of the server's output folder ("output:NAME", appended
// to, or a FIFO), network
// printers ("socket://HOST[:PORT]": a job is done only once the printer has closed its side) and
// the preview ("preview:/FOLDER", a PDF per job). Each reaches its printer through the menu
// program's own device code (src/destinations/), so that both judge a device's reports alike.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "destinations/printer_backend.h"

namespace quill::printer_app {

// Registers the schemes; called before PAPPL opens or lists any device.
void registerDeviceSchemes();
// The folder that output: and preview: devices write in.
void setOutputFolder(const std::string& folder);

// How a job fared on its device so far: the bytes the printer took, and when it failed, the
// conditions it reported (DeviceCondition bits) and why in the system's words.
struct DeviceProgress {
  std::uint64_t taken = 0;
  bool failed = false;
  unsigned conditions = 0;
  std::string reason;
};

struct Slot;
struct Target;

// One job's hold on its device: made, it waits until no other job holds the device of that URI;
// the device is opened at the first byte and closed at the job's end, so that a printer port is
// free for other programs between jobs. PAPPL 1.3 can start two jobs of one printer at once, or
// one job twice; here they take turns, and a job already printed is not printed again.
class DeviceJob {
 public:
  // `job` names the job among all the device has printed ("printer/42").
  DeviceJob(const std::string& uri, std::string job);
  ~DeviceJob();
  DeviceJob(const DeviceJob&) = delete;
  DeviceJob& operator=(const DeviceJob&) = delete;

  // The outcome of the job when another run of it has printed it already: nothing is sent.
  std::optional<bool> settled() const { return settled_; }
  // Sends the bytes; false once the device has failed.
  bool write(std::span<const std::uint8_t> bytes);
  // The job's end: a network printer is waited for until it closes its side. False when the
  // device failed.
  bool finish();
  const DeviceProgress& progress() const { return progress_; }

 private:
  bool open();

  std::shared_ptr<Slot> slot_;
  std::unique_lock<std::mutex> hold_;
  std::string job_;
  std::unique_ptr<Target> target_;
  std::unique_ptr<PrinterBackend> backend_;
  DeviceProgress progress_;
  std::optional<bool> settled_;
  bool finished_ = false;
};

// The printer-state-reasons bits the conditions of a failure stand for: media-empty for paper
// out, offline for a printer not ready, other for the rest.
pappl_preason_t reasonsOfConditions(unsigned conditions);

}  // namespace quill::printer_app
