// Where one job's bytes go on their way to its device, and how far they got: the kinds of device
// (ours through the menu program's device code, PAPPL's own, the preview) behind one interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quill::printer_app {

// How a job fared on its device so far: the bytes the device took, those the printer is known to
// have taken, whether the job was canceled, and when it failed, the conditions it reported
// (DeviceCondition bits) and why in the system's words.
struct DeviceProgress {
  std::uint64_t taken = 0;
  // What may print: for a network printer the bytes sent less those its system had not
  // acknowledged (SIOCOUTQ) when the connection ended, the rest being dropped with it; for any
  // other device the bytes it took.
  std::uint64_t acknowledged = 0;
  bool canceled = false;  // the job's cancel ended it: not a failure of the device
  bool failed = false;
  unsigned conditions = 0;
  std::string reason;
  // What the device did otherwise than asked, for the job's log (a preview's stand-in fonts).
  std::vector<std::string> notes;
};

class DeviceSink {
 public:
  virtual ~DeviceSink() = default;
  // Sends the bytes, counting those taken in `progress`; false, with the conditions and the
  // reason there, when the device failed.
  virtual bool write(std::span<const std::uint8_t> bytes, DeviceProgress& progress) = 0;
  // The job's end; false as for write.
  virtual bool finish(DeviceProgress& progress) = 0;
  // Ends the job without success: nothing more goes out, what the device holds for the printer
  // is dropped where it can be (a network connection is reset), and `progress` says what the
  // printer had acknowledged. The sink is then only to be destroyed.
  virtual void abandon(DeviceProgress& progress) { progress.acknowledged = progress.taken; }
};

}  // namespace quill::printer_app
