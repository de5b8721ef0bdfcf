// The printers this machine can name, found where the kernel and the scheduler keep them: USB
// printers and parallel ports in sysfs (and the parport autoprobe files in /proc), CUPS queues of
// the configured server. Nothing is opened or sent to: a printer is only looked at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Where the kernel's trees are: the machine's own, or a copy laid out the same way.
struct SystemTree {
  std::string sys = "/sys";
  std::string proc = "/proc";
  std::string dev = "/dev";
};

struct FoundPrinter {
  std::string destination;  // the value to give --device
  std::string kind;         // "USB printer", "parallel port", "CUPS queue"
  std::string identity;     // make and model as the printer or the queue gives them; may be empty
  std::string state;        // "may be opened", "no access: group lp", "idle, accepting jobs, raw"
  bool isDefault = false;   // the queue that "cups:" names
};

// The Device ID the kernel read from the printer behind /dev/usb/lpMINOR (usblp) or /dev/lpMINOR
// (lp, through its parport's autoprobe); empty when it has none.
std::string usbPrinterDeviceId(const SystemTree& tree, unsigned minor);
std::string parallelPrinterDeviceId(const SystemTree& tree, unsigned minor);

// Whether this user may open the device for writing: "may be opened", "no device file", or why
// not ("no access: group lp" for a device of a group the user is not in).
std::string deviceAccess(const std::string& path);

// The USB printers, then the parallel ports, that the kernel drives, each in the order of its
// number.
std::vector<FoundPrinter> findDevicePrinters(const SystemTree& tree);

// The queues of the CUPS server every client finds (CUPS_SERVER, client.conf, the local one),
// through libcups on a connection of its own that no wait outlives timeoutMs; the default queue
// is marked. Nothing, and why in `why`, when libcups or the server cannot be reached.
std::vector<FoundPrinter> findCupsQueues(int timeoutMs, std::string& why);

}  // namespace quill
