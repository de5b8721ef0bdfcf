#include "printer_app/device_schemes.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "destinations/device_id.h"
#include "destinations/device_printer_linux.h"
#include "destinations/printer_backend.h"
#include "destinations/printer_destination.h"
#include "destinations/printer_discovery_linux.h"
#include "destinations/socket_printer_posix.h"
#include "destinations/waits_posix.h"
#include "platform/printer_port.h"
#include "printer_app/device_target.h"
#include "printer_app/preview_device.h"
#include "printer_app/private_folder.h"
#include "printer_app/serial_line.h"

// PAPPL adds its own schemes only when it finds none registered, and never replaces one. Its USB
// printers are added after ours by a function libpappl 1.0 to 1.3 exports without declaring it;
// the build checks that it is there (src/CMakeLists.txt), and without it there is no usb://.
#if QUILLMNU_HAVE_PAPPL_USB_SCHEME
extern "C" void _papplDeviceAddUSBScheme(void);
#endif

namespace quill::printer_app {

// How long a printer may stall, taking no byte (or, at a job's end, not closing its side),
// before the job fails. A dot-matrix printer working through its buffer takes many seconds
// between bytes; one that is out of paper reports it at once where its port can tell.
constexpr int kStallMs = 30000;

namespace {

std::mutex outputLock;
struct OutputFolder {
  std::string path;
  int fd = -1;
};
OutputFolder& outputFolderValue() {
  static OutputFolder folder;
  return folder;
}

Result<DeviceTarget> targetOf(std::string_view uri) {
  return readDeviceTarget(uri, outputFolder());
}

// A device of ours, through the menu program's device code.
class BackendSink : public DeviceSink {
 public:
  // `name`: the job's own file in a folder of files.
  BackendSink(DeviceTarget target, const std::string& name) : target_(std::move(target)) {
    if (target_.kind == DeviceKind::Folder) target_.path += "/" + name + ".prn";
  }

  bool write(std::span<const std::uint8_t> bytes, DeviceProgress& progress) override {
    if (!backend_ && !open(progress)) return false;
    const BlockResult written = backend_->writeBlock(bytes);
    progress.taken += written.taken;
    // A network printer's share is known only as its connection ends.
    if (target_.kind != DeviceKind::Socket) progress.acknowledged = progress.taken;
    if (written.result.outcome == WriteResult::Outcome::Accepted) return true;
    return broken(written.result, progress);
  }

  bool finish(DeviceProgress& progress) override {
    if (!backend_) return true;
    const WriteResult ended = backend_->endCommand();
    if (ended.outcome != WriteResult::Outcome::Accepted) return broken(ended, progress);
    // Closed after each job: a printer port is free for other programs between jobs, and a
    // network printer's connection is spent with its job.
    backend_.reset();
    progress.acknowledged = progress.taken;
    return true;
  }

  void abandon(DeviceProgress& progress) override {
    if (!backend_) return;  // closed already, with its account given
    progress.acknowledged = progress.taken;
    if (const std::optional<AcknowledgedBytes> taken = backend_->dropUntaken()) {
      progress.acknowledged = taken->acknowledged;
    }
    backend_.reset();
  }

 private:
  bool open(DeviceProgress& progress) {
    BackendOpening opening = openTarget();
    if (!opening.backend) {
      progress.conditions = opening.fault.conditions;
      progress.reason = opening.fault.reason;
      return false;
    }
    backend_ = std::move(opening.backend);
    // lp and usblp report a printer's errors at once rather than retrying (LP_ABORT); a serial
    // line passes every byte unchanged once held.
    backend_->setRawMode();
    backend_->beginCommand(CommandPace::Report);
    if (target_.kind == DeviceKind::Serial) {
      // Held (and made raw) by a write of nothing, so that its speed changes only under the
      // hold, never in the middle of another program's command.
      const BlockResult held = backend_->writeBlock({});
      if (held.result.outcome != WriteResult::Outcome::Accepted) {
        return broken(held.result, progress);
      }
      setSerialLine(backend_->descriptor(), target_);
    }
    return true;
  }

  BackendOpening openTarget() const {
    switch (target_.kind) {
      case DeviceKind::Socket:
        return openSocketPrinter(target_.address, kStallMs);
      case DeviceKind::File:
      case DeviceKind::Folder:
        // Beneath the output folder, through no link: whoever may write into it could
        // otherwise point a device's file at any other file of the server's user.
        return openFilePrinterIn(outputFolderDescriptor(),
                                 target_.path.substr(target_.path.rfind('/') + 1), kStallMs);
      default:
        return openDevicePrinter(target_.path, kStallMs);
    }
  }

  bool broken(const WriteResult& result, DeviceProgress& progress) {
    // The destination's account travels with its result (see printer_backend.h).
    progress.conditions = result.fault.conditions;
    progress.reason = result.fault.reason;
    progress.acknowledged = result.fault.taken ? result.fault.taken->acknowledged : progress.taken;
    backend_.reset();
    return false;
  }

  DeviceTarget target_;
  std::unique_ptr<PrinterBackend> backend_;
};

// A device of PAPPL's own (usb://), through the opening PAPPL made for the job. PAPPL buffers
// small writes and its flush reports nothing: the bytes its device took are read from its
// counts at the end.
class PapplSink : public DeviceSink {
 public:
  explicit PapplSink(pappl_device_t* device) : device_(device) {
    pappl_devmetrics_t metrics{};
    if (device_) papplDeviceGetMetrics(device_, &metrics);
    before_ = metrics.write_bytes;
  }

  bool write(std::span<const std::uint8_t> bytes, DeviceProgress& progress) override {
    if (!device_) return failed("no opening of the device", progress);
    const ssize_t n = papplDeviceWrite(device_, bytes.data(), bytes.size());
    if (n != static_cast<ssize_t>(bytes.size())) return failed("", progress);
    offered_ += bytes.size();
    progress.taken = taken();
    return true;
  }

  bool finish(DeviceProgress& progress) override {
    if (!device_) return true;
    papplDeviceFlush(device_);
    progress.taken = taken();
    return progress.taken == offered_ || failed("", progress);
  }

 private:
  std::uint64_t taken() const {
    pappl_devmetrics_t metrics{};
    papplDeviceGetMetrics(device_, &metrics);
    return metrics.write_bytes - before_;
  }

  bool failed(std::string reason, DeviceProgress& progress) {
    const unsigned reasons = device_ ? papplDeviceGetStatus(device_) : 0u;
    progress.conditions = 0;
    if (reasons & PAPPL_PREASON_MEDIA_EMPTY) progress.conditions |= kPaperOut;
    if (reasons & PAPPL_PREASON_OFFLINE) progress.conditions |= kNotReady;
    if (!progress.conditions) progress.conditions = kWriteFault;
    progress.reason = std::move(reason);
    if (device_) progress.taken = taken();
    return false;
  }

  pappl_device_t* device_;
  std::uint64_t before_ = 0;
  std::uint64_t offered_ = 0;
};

// PAPPL's use of a device of ours: checked when a job starts, but the jobs themselves reach it
// through DeviceJob, which holds each device for one job at a time.
bool openDevice(pappl_device_t* device, const char* deviceUri, const char* name) {
  static_cast<void>(name);
  const Result<DeviceTarget> target = targetOf(deviceUri);
  if (!target) {
    papplDeviceError(device, "%s: %s", deviceUri, target.reason().c_str());
    return false;
  }
  papplDeviceSetData(device, new DeviceTarget(*target));
  return true;
}

void closeDevice(pappl_device_t* device) {
  delete static_cast<DeviceTarget*>(papplDeviceGetData(device));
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
  const auto* t = static_cast<const DeviceTarget*>(papplDeviceGetData(device));
  if (!t || t->kind != DeviceKind::Lp) return PAPPL_PREASON_NONE;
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
  const auto* t = static_cast<const DeviceTarget*>(papplDeviceGetData(device));
  if (!t || t->kind != DeviceKind::Lp || size == 0) return nullptr;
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

pappl_preason_t reasonsOfFailure(unsigned conditions) {
  if (conditions == 0) return PAPPL_PREASON_OFFLINE;
  return reasonsOfConditions(conditions);
}

Status setOutputFolder(const std::string& folder) {
  const std::string named = "the output folder " + folder;
  // O_NOFOLLOW: a link put in its place would take every file of the devices elsewhere.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return failed(named + " is a symbolic link, which is never followed");
    }
    return failed(named + ": " + std::strerror(error));
  }
  if (const Status made = makePrivateFolder(fd, named); !made) {
    ::close(fd);
    return made;
  }
  const std::lock_guard<std::mutex> hold(outputLock);
  OutputFolder& output = outputFolderValue();
  if (output.fd >= 0) ::close(output.fd);
  output = {folder, fd};
  return {};
}

std::string outputFolder() {
  const std::lock_guard<std::mutex> hold(outputLock);
  return outputFolderValue().path;
}

int outputFolderDescriptor() {
  const std::lock_guard<std::mutex> hold(outputLock);
  return outputFolderValue().fd;
}

namespace {
std::atomic<int> previewPages{kDefaultPreviewPageLimit};
}  // namespace

Status setPreviewPageLimit(const char* text) {
  int limit = kDefaultPreviewPageLimit;
  if (text) {
    const std::string_view digits = text;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), limit);
    if (error != std::errc() || end != digits.data() + digits.size() || limit < 1) {
      return failed("preview-page-limit '" + std::string(digits) +
                    "' is not a number of pages from 1");
    }
  }
  previewPages.store(limit);
  return {};
}

bool usblpDrives(const std::string& deviceId) {
  const std::string identity = deviceIdIdentity(deviceId);
  if (identity.empty()) return false;
  for (const FoundPrinter& found : findDevicePrinters(SystemTree{})) {
    if (found.destination.starts_with("/dev/usb/") &&
        deviceIdIdentity(deviceIdOfPath(found.destination)) == identity) {
      return true;
    }
  }
  return false;
}

Status deviceUriUsable(const std::string& uri) {
  if (!isOwnScheme(uri)) return {};
  const Result<DeviceTarget> target = targetOf(uri);
  if (!target) return failed(target.reason());
  if (target->kind == DeviceKind::Preview && !previewAvailable()) {
    return failed("this build has no preview (built without libcairo2-dev)");
  }
  return {};
}

// Ours first, then PAPPL's USB printers. Ours replace PAPPL's file:// (which any local client
// could point at any file of the server's user: ours writes only in the output folder) and
// socket:// (whose job ends when the bytes are written: ours when the printer has read them
// all and closed its side). PAPPL's DNS-SD and SNMP network devices are left out: their jobs
// would end as its socket's do.
void registerDeviceSchemes() {
  for (const char* scheme : {"output", "file"}) {
    papplDeviceAddScheme(scheme, PAPPL_DEVTYPE_FILE, nullptr, openDevice, closeDevice, readDevice,
                         writeDevice, deviceStatus, nullptr);
  }
  papplDeviceAddScheme("lp", PAPPL_DEVTYPE_CUSTOM_LOCAL, listLpDevices, openDevice, closeDevice,
                       readDevice, writeDevice, deviceStatus, deviceId);
  for (const char* scheme : {"serial", "preview"}) {
    papplDeviceAddScheme(scheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, nullptr, openDevice, closeDevice,
                         readDevice, writeDevice, deviceStatus, nullptr);
  }
  papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, nullptr, openDevice, closeDevice, readDevice,
                       writeDevice, deviceStatus, nullptr);
#if QUILLMNU_HAVE_PAPPL_USB_SCHEME
  _papplDeviceAddUSBScheme();
#endif
}

namespace {

// The URI as PAPPL's opening of the device for the job read it once (openDevice), if it did.
std::optional<DeviceTarget> openedTarget(const std::string& uri, pappl_device_t* device) {
  if (!device || !isOwnScheme(uri)) return std::nullopt;
  const auto* opened = static_cast<const DeviceTarget*>(papplDeviceGetData(device));
  return opened ? std::optional<DeviceTarget>(*opened) : std::nullopt;
}

}  // namespace

DeviceJob::DeviceJob(const std::string& uri, pappl_device_t* device, const std::string& name,
                     int pins, std::function<bool()> canceled)
    : opened_(openedTarget(uri, device)), turn_(uri, canceled), canceled_(std::move(canceled)) {
  if (!turn_.held()) {
    progress_.canceled = true;
    return;
  }
  if (!isOwnScheme(uri)) {
    sink_ = std::make_unique<PapplSink>(device);
    return;
  }
  const Result<DeviceTarget> target = opened_ ? Result<DeviceTarget>(*opened_) : targetOf(uri);
  if (!target) {
    // Not the printer's absence but its setting's fault (the output folder moved, say).
    fail(kOtherError, target.reason());
    return;
  }
  if (target->kind == DeviceKind::Preview) {
    const std::string& folder = target->path;
    sink_ = openPreviewSink(outputFolderDescriptor(), folder.substr(folder.rfind('/') + 1), name,
                            pins, previewPages.load());
  } else {
    sink_ = std::make_unique<BackendSink>(*target, name);
  }
}

DeviceJob::~DeviceJob() {
  if (!succeeded_) abandon();
}

void DeviceJob::setCancelCheck(std::function<bool()> canceled) { canceled_ = std::move(canceled); }

bool DeviceJob::canceledNow() {
  if (progress_.canceled) return true;
  if (!canceled_ || !canceled_()) return false;
  progress_.canceled = true;
  // The wait it ended may have said why in a stop's words: the job's cancel is the reason.
  progress_.conditions = 0;
  progress_.reason.clear();
  abandon();
  return true;
}

void DeviceJob::abandon() {
  if (!sink_) return;
  sink_->abandon(progress_);
  sink_.reset();
}

bool DeviceJob::fail(unsigned conditions, std::string reason) {
  progress_.failed = true;
  progress_.conditions = conditions;
  progress_.reason = std::move(reason);
  abandon();
  return false;
}

bool DeviceJob::write(std::span<const std::uint8_t> bytes) {
  if (!sink_ || finished_ || canceledNow()) return false;
  if (bytes.empty()) return true;
  // Every wait of the write hears the cancel.
  const ThreadStop stop(canceled_);
  if (sink_->write(bytes, progress_)) return true;
  if (canceledNow()) return false;
  return fail(progress_.conditions, progress_.reason);
}

bool DeviceJob::finish() {
  if (finished_) return succeeded_;
  if (!sink_ || canceledNow()) return false;
  finished_ = true;
  const ThreadStop stop(canceled_);
  if (sink_->finish(progress_)) {
    succeeded_ = true;
    return true;
  }
  if (canceledNow()) return false;
  return fail(progress_.conditions, progress_.reason);
}

}  // namespace quill::printer_app
