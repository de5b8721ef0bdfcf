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
#include <optional>
#include <string>

namespace quill::printer_app {

// Registers the schemes; called before PAPPL opens or lists any device.
void registerDeviceSchemes();
// The folder that output: and preview: devices write in.
void setOutputFolder(const std::string& folder);

// How a device of ours fared with the job so far: the bytes the printer took, and when it
// failed, the conditions it reported (DeviceCondition bits) and why in the system's words.
struct DeviceProgress {
  std::uint64_t taken = 0;
  bool failed = false;
  unsigned conditions = 0;
  std::string reason;
};
// Nothing for a device of PAPPL's own schemes.
std::optional<DeviceProgress> deviceProgress(pappl_device_t* device);

// Starts a job on the device: what an earlier job's failure left is forgotten, and a device
// that failed is opened afresh at the job's first byte.
void beginDeviceJob(pappl_device_t* device);

// Ends the job on the device once its last byte is written: buffered bytes go out, a network
// printer is waited for until it closes its side, a preview writes its PDF. False when the
// device failed (deviceProgress says how); a device of PAPPL's own only flushes.
bool finishDeviceJob(pappl_device_t* device, const char* jobName);

// The printer-state-reasons bits the conditions of a failure stand for: media-empty for paper
// out, offline for a printer not ready, other for the rest.
pappl_preason_t reasonsOfConditions(unsigned conditions);

}  // namespace quill::printer_app
