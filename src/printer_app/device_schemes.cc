#include "printer_app/device_schemes.h"

#include <linux/lp.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <span>
#include <string_view>

#include "destinations/device_printer_linux.h"
#include "destinations/printer_backend.h"
#include "destinations/printer_destination.h"
#include "destinations/printer_discovery_linux.h"
#include "destinations/socket_printer_posix.h"
#include "platform/printer_port.h"

namespace quill::printer_app {
namespace {

// How long a printer may stall, taking no byte (or, at a job's end, not closing its side),
// before the job fails. A dot-matrix printer working through its buffer takes many seconds
// between bytes; one that is out of paper reports it at once where its port can tell.
constexpr int kStallMs = 30000;

enum class Kind { Lp, Serial, Socket, File };

struct SchemeDevice {
  Kind kind;
  std::string uri;
  std::string path;  // lp, serial
  speed_t speed = B9600;
  std::unique_ptr<PrinterBackend> backend;
  DeviceProgress progress;
};

// The devices PAPPL has opened through our schemes. papplDeviceGetData of any other device is
// PAPPL's own, so a device is known as ours only by being here.
std::mutex registryLock;
std::map<pappl_device_t*, SchemeDevice*>& registry() {
  static std::map<pappl_device_t*, SchemeDevice*> devices;
  return devices;
}

SchemeDevice* ours(pappl_device_t* device) {
  const std::lock_guard<std::mutex> hold(registryLock);
  const auto found = registry().find(device);
  return found == registry().end() ? nullptr : found->second;
}

// Only the kernel's printer devices and serial lines are named by these schemes: a URI that
// names any other file (a printer set up by someone who may administer it, not own the machine)
// opens nothing.
const std::regex kLpPath("/dev/(usb/)?lp[0-9]{1,3}");
const std::regex kSerialPath("/dev/tty[A-Za-z]{1,8}[0-9]{0,3}");

// A file of the output folder: one name, never a path or a hidden file.
const std::regex kOutputName("[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}");

std::mutex outputLock;
std::string& outputFolderValue() {
  static std::string folder;
  return folder;
}
std::string outputFolder() {
  const std::lock_guard<std::mutex> hold(outputLock);
  return outputFolderValue();
}

// "lp:/dev/lp0" and "lp:///dev/lp0" alike; the query after '?' apart.
std::string pathOf(std::string_view uri, std::string_view scheme, std::string* query) {
  std::string_view rest = uri.substr(scheme.size() + 1);
  if (rest.starts_with("//")) rest.remove_prefix(2);
  const std::size_t q = rest.find('?');
  if (query && q != std::string_view::npos) *query = std::string(rest.substr(q + 1));
  return std::string(rest.substr(0, q));
}

std::optional<speed_t> speedOf(std::string_view query) {
  std::string_view baud = "9600";
  if (query.starts_with("baud="))
    baud = query.substr(5);
  else if (!query.empty())
    return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(baud.data(), baud.data() + baud.size(), value);
  if (error != std::errc() || end != baud.data() + baud.size()) return std::nullopt;
  switch (value) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return std::nullopt;
  }
}

// Opens the backend of a device whose last job ended (a network printer: one connection a job).
bool openBackend(pappl_device_t* device, SchemeDevice& d) {
  BackendOpening opening;
  if (d.kind == Kind::Socket) {
    const std::optional<NetworkPrinterAddress> address = parseNetworkPrinter(d.uri);
    if (!address) {
      papplDeviceError(device, "Not a network printer's address: %s", d.uri.c_str());
      return false;
    }
    opening = openSocketPrinter(*address, kStallMs);
  } else if (d.kind == Kind::File) {
    opening = openFilePrinter(d.path, kStallMs);
  } else {
    opening = openDevicePrinter(d.path, kStallMs);
  }
  if (!opening.backend) {
    d.progress.failed = true;
    d.progress.conditions = opening.conditions;
    d.progress.reason = opening.reason;
    papplDeviceError(device, "Unable to open %s: %s", d.uri.c_str(), opening.reason.c_str());
    return false;
  }
  d.backend = std::move(opening.backend);
  // lp and usblp report a printer's errors at once rather than retrying (LP_ABORT); a serial
  // line passes every byte unchanged once held.
  d.backend->setRawMode();
  if (d.kind == Kind::Serial) {
    termios modes{};
    if (::tcgetattr(d.backend->descriptor(), &modes) == 0) {
      ::cfsetospeed(&modes, d.speed);
      ::cfsetispeed(&modes, d.speed);
      ::tcsetattr(d.backend->descriptor(), TCSANOW, &modes);
    }
  }
  d.backend->beginCommand(CommandPace::Report);
  return true;
}

bool openDevice(pappl_device_t* device, const char* deviceUri, const char* name) {
  static_cast<void>(name);
  const std::string_view uri = deviceUri;
  auto d = std::make_unique<SchemeDevice>();
  d->uri = deviceUri;
  std::string query;
  if (uri.starts_with("lp:")) {
    d->kind = Kind::Lp;
    d->path = pathOf(uri, "lp", nullptr);
    if (!std::regex_match(d->path, kLpPath)) {
      papplDeviceError(device, "Not a printer device of the kernel: %s", deviceUri);
      return false;
    }
  } else if (uri.starts_with("serial:")) {
    d->kind = Kind::Serial;
    d->path = pathOf(uri, "serial", &query);
    const std::optional<speed_t> speed = speedOf(query);
    if (!std::regex_match(d->path, kSerialPath) || !speed) {
      papplDeviceError(device, "Not a serial line with a speed (serial:/dev/ttyS0?baud=9600): %s",
                       deviceUri);
      return false;
    }
    d->speed = *speed;
  } else if (uri.starts_with("output:")) {
    d->kind = Kind::File;
    const std::string file = pathOf(uri, "output", nullptr);
    if (!std::regex_match(file, kOutputName) || outputFolder().empty()) {
      papplDeviceError(device, "Not a file name of the output folder (output:NAME): %s", deviceUri);
      return false;
    }
    d->path = outputFolder() + "/" + file;
  } else {
    d->kind = Kind::Socket;
  }
  if (!openBackend(device, *d)) return false;
  {
    const std::lock_guard<std::mutex> hold(registryLock);
    registry()[device] = d.get();
  }
  papplDeviceSetData(device, d.release());
  return true;
}

void closeDevice(pappl_device_t* device) {
  SchemeDevice* d = nullptr;
  {
    const std::lock_guard<std::mutex> hold(registryLock);
    const auto found = registry().find(device);
    if (found == registry().end()) return;
    d = found->second;
    registry().erase(found);
  }
  // The backend gives a device back the settings it was found with.
  delete d;
}

ssize_t writeDevice(pappl_device_t* device, const void* buffer, std::size_t bytes) {
  SchemeDevice* d = ours(device);
  if (!d || d->progress.failed) return -1;
  if (!d->backend && !openBackend(device, *d)) return -1;
  if (bytes == 0) return 0;
  const std::span<const std::uint8_t> block(static_cast<const std::uint8_t*>(buffer), bytes);
  const BlockResult written = d->backend->writeBlock(block);
  d->progress.taken += written.taken;
  if (written.result.outcome == WriteResult::Outcome::Accepted) {
    return static_cast<ssize_t>(bytes);
  }
  d->progress.failed = true;
  d->progress.conditions = written.result.conditions;
  d->progress.reason = d->backend->reason();
  papplDeviceError(device, "%s: %s", d->uri.c_str(), d->progress.reason.c_str());
  return -1;
}

ssize_t readDevice(pappl_device_t* device, void* buffer, std::size_t bytes) {
  SchemeDevice* d = ours(device);
  if (!d || !d->backend) return -1;
  return ::read(d->backend->descriptor(), buffer, bytes);
}

// The status lines of a parallel or USB printer (LPGETSTATUS), as printer-state-reasons.
pappl_preason_t deviceStatus(pappl_device_t* device) {
  SchemeDevice* d = ours(device);
  if (!d || d->kind != Kind::Lp || !d->backend) return PAPPL_PREASON_NONE;
  int status = 0;
  if (::ioctl(d->backend->descriptor(), LPGETSTATUS, &status) != 0) return PAPPL_PREASON_NONE;
  return reasonsOfConditions(conditionsOfLpStatus(status & 0xFF));
}

unsigned minorOf(const std::string& path) {
  const std::size_t digits = path.find_first_of("0123456789");
  unsigned minor = 0;
  if (digits != std::string::npos) {
    std::from_chars(path.data() + digits, path.data() + path.size(), minor);
  }
  return minor;
}

std::string deviceIdOfPath(const std::string& path) {
  const unsigned minor = minorOf(path);
  return path.starts_with("/dev/usb/") ? usbPrinterDeviceId(SystemTree{}, minor)
                                       : parallelPrinterDeviceId(SystemTree{}, minor);
}

char* deviceId(pappl_device_t* device, char* buffer, std::size_t size) {
  SchemeDevice* d = ours(device);
  if (!d || d->kind != Kind::Lp || size == 0) return nullptr;
  const std::string id = deviceIdOfPath(d->path);
  if (id.empty()) return nullptr;
  papplCopyString(buffer, id.c_str(), size);
  return buffer;
}

bool listLpDevices(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t errorCb, void* errorData) {
  static_cast<void>(errorCb);
  static_cast<void>(errorData);
  for (const FoundPrinter& found : findDevicePrinters(SystemTree{})) {
    const std::string uri = "lp:" + found.destination;
    const std::string info =
        (found.identity.empty() ? found.kind : found.identity) + " (" + found.destination + ")";
    if (cb(info.c_str(), uri.c_str(), deviceIdOfPath(found.destination).c_str(), data)) {
      return true;
    }
  }
  return false;
}

}  // namespace

pappl_preason_t reasonsOfConditions(unsigned conditions) {
  pappl_preason_t reasons = PAPPL_PREASON_NONE;
  if (conditions & kPaperOut) reasons |= PAPPL_PREASON_MEDIA_EMPTY;
  if (conditions & kNotReady) reasons |= PAPPL_PREASON_OFFLINE;
  if (conditions & ~(kPaperOut | kNotReady)) reasons |= PAPPL_PREASON_OTHER;
  return reasons;
}

void setOutputFolder(const std::string& folder) {
  const std::lock_guard<std::mutex> hold(outputLock);
  outputFolderValue() = folder;
}

// PAPPL registers its own schemes only when it finds none registered: ours are the
// application's whole set. Its usb:// (libusb, which takes the printer from the kernel's usblp)
// gives way to lp:/dev/usb/lpN, which the menu program can reach at the same time; its file://,
// which any local client could point at any file of the server's user, gives way to output:,
// which writes only in the server's output folder.
void registerDeviceSchemes() {
  papplDeviceAddScheme("output", PAPPL_DEVTYPE_FILE, nullptr, openDevice, closeDevice, readDevice,
                       writeDevice, deviceStatus, nullptr);
  papplDeviceAddScheme("lp", PAPPL_DEVTYPE_CUSTOM_LOCAL, listLpDevices, openDevice, closeDevice,
                       readDevice, writeDevice, deviceStatus, deviceId);
  papplDeviceAddScheme("serial", PAPPL_DEVTYPE_CUSTOM_LOCAL, nullptr, openDevice, closeDevice,
                       readDevice, writeDevice, deviceStatus, nullptr);
  papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, nullptr, openDevice, closeDevice, readDevice,
                       writeDevice, deviceStatus, nullptr);
}

std::optional<DeviceProgress> deviceProgress(pappl_device_t* device) {
  SchemeDevice* d = ours(device);
  if (!d) return std::nullopt;
  return d->progress;
}

void beginDeviceJob(pappl_device_t* device) {
  SchemeDevice* d = ours(device);
  if (!d) return;
  if (d->progress.failed) d->backend.reset();
  d->progress = {};
}

bool finishDeviceJob(pappl_device_t* device, const char* jobName) {
  static_cast<void>(jobName);
  papplDeviceFlush(device);
  SchemeDevice* d = ours(device);
  if (!d) return true;
  if (d->progress.failed) return false;
  if (!d->backend) return true;
  const WriteResult ended = d->backend->endCommand();
  if (ended.outcome != WriteResult::Outcome::Accepted) {
    d->progress.failed = true;
    d->progress.conditions = ended.conditions;
    d->progress.reason = d->backend->reason();
  }
  // A network printer's connection is spent with its job; the next job opens a new one.
  if (ended.spent)
    d->backend.reset();
  else
    d->backend->beginCommand(CommandPace::Report);
  return !d->progress.failed;
}

}  // namespace quill::printer_app
