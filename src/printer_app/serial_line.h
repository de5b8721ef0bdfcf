// A serial printer's line as its URI asks: speed and flow control (serial:...?baud=&flow=).
#pragma once

#include "printer_app/device_target.h"

namespace quill::printer_app {

// Sets the line's speed and pacing, leaving its other modes as they are; made for a line that
// the job holds and the device code has made raw (which clears XON/XOFF), and that the device
// code gives its found modes back at the end. False when the line refused them.
bool setSerialLine(int fd, const DeviceTarget& target);

}  // namespace quill::printer_app
