#include "printer_app/device_schemes.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <deque>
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

}  // namespace

enum class Kind { Lp, Serial, Socket, File };

// What a device URI of ours names.
struct Target {
  Kind kind = Kind::Socket;
  std::string uri;
  std::string path;  // lp, serial, output
  speed_t speed = B9600;
};

// A device's jobs take turns: PAPPL 1.3 may start two jobs of a printer at once, or one job
// twice, when clients send at the same moment, and both would write into the same stream.
struct Slot {
  std::mutex turn;
  std::deque<std::pair<std::string, bool>> outcomes;  // the last jobs printed here, and how
};

namespace {

std::mutex slotsLock;
std::shared_ptr<Slot> slotOf(const std::string& uri) {
  static std::map<std::string, std::shared_ptr<Slot>> slots;
  const std::lock_guard<std::mutex> hold(slotsLock);
  std::shared_ptr<Slot>& slot = slots[uri];
  if (!slot) slot = std::make_shared<Slot>();
  return slot;
}
constexpr std::size_t kOutcomesKept = 1000;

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
  if (query.starts_with("baud=")) {
    baud = query.substr(5);
  } else if (!query.empty()) {
    return std::nullopt;
  }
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

// The target a URI of ours names, or why it names none.
std::optional<Target> targetOf(std::string_view uri, std::string& why) {
  Target t;
  t.uri = uri;
  std::string query;
  if (uri.starts_with("lp:")) {
    t.kind = Kind::Lp;
    t.path = pathOf(uri, "lp", nullptr);
    if (std::regex_match(t.path, kLpPath)) return t;
    why = "not a printer device of the kernel (lp:/dev/usb/lpN, lp:/dev/lpN)";
  } else if (uri.starts_with("serial:")) {
    t.kind = Kind::Serial;
    t.path = pathOf(uri, "serial", &query);
    const std::optional<speed_t> speed = speedOf(query);
    if (std::regex_match(t.path, kSerialPath) && speed) {
      t.speed = *speed;
      return t;
    }
    why = "not a serial line with a speed (serial:/dev/ttyS0?baud=9600)";
  } else if (uri.starts_with("output:")) {
    t.kind = Kind::File;
    const std::string file = pathOf(uri, "output", nullptr);
    const std::string folder = outputFolder();
    if (std::regex_match(file, kOutputName) && !folder.empty()) {
      t.path = folder + "/" + file;
      return t;
    }
    why = "not a file name of the output folder (output:NAME)";
  } else if (uri.starts_with("socket:")) {
    if (parseNetworkPrinter(uri)) return t;
    why = "not a network printer's address (socket://HOST[:PORT])";
  } else {
    why = "not a scheme of this application";
  }
  return std::nullopt;
}

BackendOpening openTarget(const Target& t) {
  switch (t.kind) {
    case Kind::Socket:
      return openSocketPrinter(*parseNetworkPrinter(t.uri), kStallMs);
    case Kind::File:
      return openFilePrinter(t.path, kStallMs);
    default:
      return openDevicePrinter(t.path, kStallMs);
  }
}

// PAPPL's own use of a device of ours: checked when a printer is made or a job starts, but the
// jobs themselves reach it through DeviceJob, which holds each device for one job at a time.
bool openDevice(pappl_device_t* device, const char* deviceUri, const char* name) {
  static_cast<void>(name);
  std::string why;
  std::optional<Target> target = targetOf(deviceUri, why);
  if (!target) {
    papplDeviceError(device, "%s: %s", deviceUri, why.c_str());
    return false;
  }
  papplDeviceSetData(device, new Target(std::move(*target)));
  return true;
}

void closeDevice(pappl_device_t* device) {
  delete static_cast<Target*>(papplDeviceGetData(device));
}

ssize_t writeDevice(pappl_device_t* device, const void* buffer, std::size_t bytes) {
  static_cast<void>(buffer);
  static_cast<void>(bytes);
  papplDeviceError(device, "this device takes its jobs through the driver only");
  return -1;
}

ssize_t readDevice(pappl_device_t* device, void* buffer, std::size_t bytes) {
  static_cast<void>(device);
  static_cast<void>(buffer);
  static_cast<void>(bytes);
  return 0;
}

// The status lines of a parallel or USB printer (LPGETSTATUS), as printer-state-reasons; the
// device is opened without waiting and closed again. Busy with a job, it tells nothing.
pappl_preason_t deviceStatus(pappl_device_t* device) {
  const auto* t = static_cast<const Target*>(papplDeviceGetData(device));
  if (!t || t->kind != Kind::Lp) return PAPPL_PREASON_NONE;
  const int fd = ::open(t->path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return PAPPL_PREASON_NONE;
  int status = 0;
  const bool known = ::ioctl(fd, LPGETSTATUS, &status) == 0;
  ::close(fd);
  if (!known) return PAPPL_PREASON_NONE;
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
  const auto* t = static_cast<const Target*>(papplDeviceGetData(device));
  if (!t || t->kind != Kind::Lp || size == 0) return nullptr;
  const std::string id = deviceIdOfPath(t->path);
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

DeviceJob::DeviceJob(const std::string& uri, std::string job)
    : slot_(slotOf(uri)), hold_(slot_->turn), job_(std::move(job)) {
  for (const auto& [name, ok] : slot_->outcomes) {
    if (name == job_) settled_ = ok;
  }
  std::string why;
  std::optional<Target> target = targetOf(uri, why);
  if (!target) {
    progress_.failed = true;
    progress_.reason = why;
    return;
  }
  target_ = std::make_unique<Target>(std::move(*target));
}

DeviceJob::~DeviceJob() {
  if (settled_) return;
  // A job broken off before its end counts as failed, so a second run of it sends nothing.
  slot_->outcomes.push_back({job_, finished_ && !progress_.failed});
  if (slot_->outcomes.size() > kOutcomesKept) slot_->outcomes.pop_front();
}

bool DeviceJob::open() {
  BackendOpening opening = openTarget(*target_);
  if (!opening.backend) {
    progress_.failed = true;
    progress_.conditions = opening.conditions;
    progress_.reason = opening.reason;
    return false;
  }
  backend_ = std::move(opening.backend);
  // lp and usblp report a printer's errors at once rather than retrying (LP_ABORT); a serial
  // line passes every byte unchanged once held.
  backend_->setRawMode();
  if (target_->kind == Kind::Serial) {
    termios modes{};
    if (::tcgetattr(backend_->descriptor(), &modes) == 0) {
      ::cfsetospeed(&modes, target_->speed);
      ::cfsetispeed(&modes, target_->speed);
      ::tcsetattr(backend_->descriptor(), TCSANOW, &modes);
    }
  }
  backend_->beginCommand(CommandPace::Report);
  return true;
}

bool DeviceJob::write(std::span<const std::uint8_t> bytes) {
  if (progress_.failed || settled_) return false;
  if (bytes.empty()) return true;
  if (!backend_ && !open()) return false;
  const BlockResult written = backend_->writeBlock(bytes);
  progress_.taken += written.taken;
  if (written.result.outcome == WriteResult::Outcome::Accepted) return true;
  progress_.failed = true;
  progress_.conditions = written.result.conditions;
  progress_.reason = backend_->reason();
  backend_.reset();
  return false;
}

bool DeviceJob::finish() {
  if (settled_) return *settled_;
  finished_ = true;
  if (progress_.failed) return false;
  if (!backend_) return true;
  const WriteResult ended = backend_->endCommand();
  if (ended.outcome != WriteResult::Outcome::Accepted) {
    progress_.failed = true;
    progress_.conditions = ended.conditions;
    progress_.reason = backend_->reason();
  }
  // Closed after each job: a printer port is free for other programs between jobs, and a
  // network printer's connection is spent with its job.
  backend_.reset();
  return !progress_.failed;
}

}  // namespace quill::printer_app
