#include "destinations/device_printer_linux.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <linux/major.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "destinations/device_id.h"
#include "destinations/printer_discovery_linux.h"
#include "destinations/waits_posix.h"
#include "platform/deadline.h"
#include "platform/emergency_restore.h"

namespace quill {
namespace {

// usblp serves minors 0 to 15 of the USB character major (USBLP_MINOR_BASE, USBLP_MINORS in
// usblp.c); other USB class drivers share the major above them.
constexpr unsigned kUsblpMinors = 16;

// The lp flags as found, for the fatal-signal path, which can reach no object. lp_release
// (lp.c) clears only LP_BUSY, so flags changed here would outlive the program.
std::atomic<int> emergencyLpFd{-1};
std::atomic<int> emergencyLpFlags{0};

// LPABORT and LPCAREFUL each set or clear one flag (lp_do_ioctl); there is no call that sets
// the whole word, so the two flags changed are put back one by one.
void putBackLpFlags(int fd, int flags) noexcept {
  ::ioctl(fd, LPABORT, (flags & LP_ABORT) ? 1 : 0);
  ::ioctl(fd, LPCAREFUL, (flags & LP_CAREFUL) ? 1 : 0);
}

void putBackLpFlagsOnFatalSignal() noexcept {
  const int fd = emergencyLpFd.load();
  if (fd >= 0) putBackLpFlags(fd, emergencyLpFlags.load());
}

// A printer on a terminal line (a serial port, a pty) keeps the modes set here after the program
// has gone, so the fatal-signal path puts back the modes found too. The fd is stored after the
// modes, so a handler that sees the fd sees the modes.
termios emergencyLineModes{};
std::atomic<int> emergencyLineFd{-1};

void putBackLineModesOnFatalSignal() noexcept {
  const int fd = emergencyLineFd.load();
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &emergencyLineModes);
}

// A line held exclusive (TIOCEXCL) stays so after the program while anything else keeps it open
// (a pty's other side, a line's owner), refusing every other program; the fatal-signal path
// lets it go too.
std::atomic<int> emergencyExclusiveFd{-1};

void releaseLineOnFatalSignal() noexcept {
  const int fd = emergencyExclusiveFd.load();
  if (fd >= 0) ::ioctl(fd, TIOCNXCL);
}

PrinterDeviceKind kindOf(int fd, const struct stat& info) {
  const unsigned major = major(info.st_rdev);
  if (major == LP_MAJOR) return PrinterDeviceKind::Lp;
  if (major == USB_CHAR_MAJOR && minor(info.st_rdev) < kUsblpMinors) {
    return PrinterDeviceKind::UsbLp;
  }
  if (::isatty(fd)) return PrinterDeviceKind::Terminal;
  return PrinterDeviceKind::Other;
}

// No byte translated either way: no LF to CR LF on output, no XON/XOFF taken from the line.
void makeRaw(termios& t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

using Clock = DeadlineClock;

bool isPrinterPort(PrinterDeviceKind kind) {
  return kind == PrinterDeviceKind::Lp || kind == PrinterDeviceKind::UsbLp;
}

// How often a command waiting for a destination another run holds looks again: flock has no
// time-out of its own, and a blocking one would outlast ours.
constexpr int kHoldRetryMs = 5;

constexpr char kHeldElsewhere[] = "another program is sending to it";
constexpr char kStopped[] = "stopped by a signal";

// A device or file is one run's for the length of a command: each command holds it with an
// exclusive flock from its first byte to its end, so two runs sending at once take turns by
// whole commands instead of mixing their bytes. A serial line is also made exclusive
// (TIOCEXCL) while held. Its modes are changed only under the hold, and put back only by the
// run that changed them: a second run finds them raw already, and leaves them to the first.
class DevicePrinter : public PrinterBackend {
 public:
  DevicePrinter(int fd, PrinterDeviceKind kind, unsigned minor, int timeoutMs)
      : fd_(fd), kind_(kind), minor_(minor), timeoutMs_(timeoutMs) {}
  ~DevicePrinter() override;
  WriteResult endCommand() override {
    release();
    return WriteResult::accepted();
  }

  int descriptor() const override { return fd_; }
  void setRawMode() override;
  BlockResult writeBlock(std::span<const std::uint8_t> bytes) override;

  PrinterDeviceKind kind() const { return kind_; }
  unsigned minor() const { return minor_; }
  // Whether the device is a character device: one named as a file is where the user wants the
  // bytes, as a printer port would take them, and counts as one.
  bool isCharacterDevice() const;
  // Whether the machine's table of parallel ports has one behind an lp device.
  bool hasParallelPort() const;
  // The LPGETSTATUS byte of an lp or usblp device; kNoPrinterStatus for any other, or when the
  // driver gives none.
  int status() const;

 private:
  // Takes the hold for the command, waiting at most the time-out for another run's to end.
  WriteResult hold();
  void release();
  // The flock, waiting at most until the deadline: Ready when taken, Timeout when another run
  // kept it, Stop when a stop came first.
  Waited takeLock(Clock::time_point deadline);
  void setLineModes();
  void putBackLineModes();

  int fd_;
  PrinterDeviceKind kind_;
  unsigned minor_;
  int timeoutMs_;
  bool rawModeSet_ = false;
  bool lpFlagsSaved_ = false;
  bool lineModesWanted_ = false;  // setRawMode on a serial line: made raw when first held
  bool termiosSaved_ = false;
  bool held_ = false;
  termios savedTermios_{};
};

Waited DevicePrinter::takeLock(Clock::time_point deadline) {
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks (some network ones) cannot keep runs apart; the command goes
    // as it always did rather than not at all.
    if (errno != EWOULDBLOCK) return Waited::Ready;
    if (msLeft(deadline) == 0) return Waited::Timeout;
    const Waited paused = waitFor(-1, 0, std::min(deadline, deadlineIn(kHoldRetryMs)));
    if (paused == Waited::Stop) return paused;
  }
  return Waited::Ready;
}

WriteResult DevicePrinter::hold() {
  if (held_) return WriteResult::accepted();
  switch (takeLock(deadlineIn(timeoutMs_))) {
    case Waited::Ready:
      break;
    case Waited::Timeout:
      return WriteResult::deviceError(kNotReady, EBUSY, kHeldElsewhere);
    case Waited::Stop:
      return WriteResult::deviceError(kOtherError, EINTR, kStopped);
  }
  held_ = true;
  if (kind_ == PrinterDeviceKind::Terminal) {
    // Later opens of the line fail with EBUSY until TIOCNXCL (root's excepted: it still meets
    // the flock).
    emergencyExclusiveFd.store(fd_);
    emergency::add(releaseLineOnFatalSignal);
    ::ioctl(fd_, TIOCEXCL);
    if (lineModesWanted_) setLineModes();
  }
  return WriteResult::accepted();
}

void DevicePrinter::release() {
  if (!held_) return;
  if (kind_ == PrinterDeviceKind::Terminal) {
    ::ioctl(fd_, TIOCNXCL);
    emergency::remove(releaseLineOnFatalSignal);
    emergencyExclusiveFd.store(-1);
  }
  ::flock(fd_, LOCK_UN);
  held_ = false;
}

void DevicePrinter::setLineModes() {
  termios found{};
  if (::tcgetattr(fd_, &found) != 0) return;
  termios raw = found;
  makeRaw(raw);
  // Raw already: made so by another run sending to the line (which is to put it back), by an
  // earlier command of this one, or by the line's owner.
  if (raw.c_iflag == found.c_iflag && raw.c_oflag == found.c_oflag &&
      raw.c_lflag == found.c_lflag && raw.c_cflag == found.c_cflag) {
    return;
  }
  if (!termiosSaved_) {
    savedTermios_ = found;
    termiosSaved_ = true;
    emergencyLineModes = savedTermios_;
    emergencyLineFd.store(fd_);
    emergency::add(putBackLineModesOnFatalSignal);
  }
  ::tcsetattr(fd_, TCSANOW, &raw);
}

void DevicePrinter::putBackLineModes() {
  if (!termiosSaved_) return;
  // Not while another run is in the middle of a command: its bytes would meet the line's
  // own output processing (a CR before each LF). Put back at the time-out all the same, so
  // that the line is never left raw.
  const bool locked = held_ || takeLock(deadlineIn(timeoutMs_)) == Waited::Ready;
  // TCSANOW: a printer that does not read would hold TCSADRAIN forever.
  ::tcsetattr(fd_, TCSANOW, &savedTermios_);
  emergency::remove(putBackLineModesOnFatalSignal);
  emergencyLineFd.store(-1);
  termiosSaved_ = false;
  if (locked && !held_) ::flock(fd_, LOCK_UN);
}

DevicePrinter::~DevicePrinter() {
  if (lpFlagsSaved_) {
    putBackLpFlags(fd_, emergencyLpFlags.load());
    emergency::remove(putBackLpFlagsOnFatalSignal);
    emergencyLpFd.store(-1);
  }
  release();
  putBackLineModes();
  ::close(fd_);
}

bool DevicePrinter::isCharacterDevice() const {
  // A file named as such is where the user wants the bytes, as a printer port would take them.
  if (kind_ == PrinterDeviceKind::File) return true;
  struct stat info {};
  return ::fstat(fd_, &info) == 0 && S_ISCHR(info.st_mode);
}

void DevicePrinter::setRawMode() {
  if (rawModeSet_) return;
  rawModeSet_ = true;
  switch (kind_) {
    case PrinterDeviceKind::Lp: {
      int flags = 0;
      if (::ioctl(fd_, LPGETFLAGS, &flags) != 0) return;
      lpFlagsSaved_ = true;
      emergencyLpFlags.store(flags);
      emergencyLpFd.store(fd_);
      emergency::add(putBackLpFlagsOnFatalSignal);
      // LP_ABORT: lp_error returns the error at once instead of sleeping and retrying.
      // LP_CAREFUL: lp_check_status reports paper out and off-line even while nError is high.
      ::ioctl(fd_, LPABORT, 1);
      ::ioctl(fd_, LPCAREFUL, 1);
      return;
    }
    case PrinterDeviceKind::UsbLp:
      // usblp_release clears LP_ABORT itself, so there is nothing to put back.
      ::ioctl(fd_, LPABORT, 1);
      return;
    case PrinterDeviceKind::Terminal:
      lineModesWanted_ = true;
      if (held_) setLineModes();
      return;
    case PrinterDeviceKind::Network:
    case PrinterDeviceKind::File:
    case PrinterDeviceKind::Other:
      return;
  }
}

bool DevicePrinter::hasParallelPort() const {
  if (kind_ != PrinterDeviceKind::Lp) return true;
  // lp_open refuses a minor with no port, but the table is asked anyway: lp_register creates
  // the class device "lpN" for each port it drives.
  const std::string n = std::to_string(minor_);
  return exists("/sys/class/printer/lp" + n) || exists("/proc/sys/dev/parport/parport" + n);
}

BlockResult DevicePrinter::writeBlock(std::span<const std::uint8_t> bytes) {
  if (const WriteResult held = hold(); held.outcome != WriteResult::Outcome::Accepted) {
    return {held, 0};
  }
  const BytesWritten offer = writeBytes(fd_, bytes, timeoutMs_, false);
  BlockResult block{WriteResult::accepted(), offer.taken};
  if (!offer.error) return block;
  // The error screen may wait long for a key: another run may send meanwhile.
  release();
  const int error = *offer.error;
  const bool statusTells = error == EIO || error == kWriteTimedOut;
  block.result = linuxWriteReport(error, kind_, statusTells ? status() : kNoPrinterStatus);
  if (error == kWriteTimedOut) {
    block.result.fault.reason = notWithin("the printer did not take a byte", timeoutMs_);
  }
  return block;
}

int DevicePrinter::status() const {
  if (!isPrinterPort(kind_)) return kNoPrinterStatus;
  // The status word is copied out as an int in both drivers (lp_do_ioctl, usblp_ioctl).
  int value = 0;
  return ::ioctl(fd_, LPGETSTATUS, &value) == 0 ? value & 0xFF : kNoPrinterStatus;
}

// The path opened for writing, never waiting on the printer; its kind from the device, unless
// it is named as a file. A device the kernel reports busy (lp and usblp take one opening at a
// time, a serial line another run holds exclusive) is tried again until the time-out. Nothing,
// and why, when the open fails.
std::unique_ptr<DevicePrinter> openDevice(const std::string& path, int flags,
                                          PrinterDeviceKind kind, int timeoutMs,
                                          PrinterFault& fault, int folder = AT_FDCWD) {
  const Clock::time_point deadline = deadlineIn(timeoutMs);
  int fd = -1;
  for (;;) {
    fd = ::openat(folder, path.c_str(), flags | O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0 || (errno != EBUSY && errno != EINTR)) break;
    if (msLeft(deadline) == 0) break;
    if (errno == EBUSY &&
        waitFor(-1, 0, std::min(deadline, deadlineIn(kHoldRetryMs))) == Waited::Stop) {
      fault = {kOtherError, EINTR, kStopped};
      return nullptr;
    }
  }
  if (fd < 0) {
    const int error = errno;
    // Busy is another program's hold, whichever way the system says so: to a user who is not
    // root, a serial line another run holds exclusive (TIOCEXCL) refuses the opening itself, as
    // lp and usblp refuse a second one; root passes that and meets the run's flock instead.
    fault = {conditionsOfOpeningError(error), error,
             error == EBUSY ? kHeldElsewhere : std::strerror(error)};
    return nullptr;
  }
  unsigned minor = 0;
  struct stat info {};
  if (kind != PrinterDeviceKind::File && ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode)) {
    kind = kindOf(fd, info);
    minor = minor(info.st_rdev);
  }
  return std::make_unique<DevicePrinter>(fd, kind, minor, timeoutMs);
}

const char* fileType(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISCHR(mode)) return "a character device";
  return "not a character device";
}

// What is not a printer port is refused at the opening, so that an open destination always is
// one: a file or FIFO named as a device, an lp device without a parallel port behind it.
std::optional<PrinterFault> notAPort(const DevicePrinter& device) {
  if (!device.isCharacterDevice()) {
    struct stat info {};
    ::fstat(device.descriptor(), &info);
    return PrinterFault{0, 0, std::string("not a character device but ") + fileType(info.st_mode),
                        FaultCause::NotADevice};
  }
  if (!device.hasParallelPort()) {
    return PrinterFault{0, ENXIO, "no parallel port behind lp" + std::to_string(device.minor())};
  }
  return std::nullopt;
}

BackendOpening openFd(const std::string& path, int flags, PrinterDeviceKind kind, int timeoutMs,
                      int folder = AT_FDCWD) {
  PrinterFault fault;
  std::unique_ptr<DevicePrinter> device = openDevice(path, flags, kind, timeoutMs, fault, folder);
  if (!device) return BackendOpening::failed(std::move(fault));
  if (std::optional<PrinterFault> refused = notAPort(*device)) {
    return BackendOpening::failed(std::move(*refused));
  }
  return BackendOpening::opened(std::move(device));
}

const char* kindName(PrinterDeviceKind kind) {
  switch (kind) {
    case PrinterDeviceKind::Lp:
      return "parallel port printer (lp)";
    case PrinterDeviceKind::UsbLp:
      return "USB printer (usblp)";
    case PrinterDeviceKind::Terminal:
      return "serial line (a terminal)";
    default:
      return "other character device";
  }
}

// usblp's own ioctl (usblp.c: IOCNR_GET_DEVICE_ID), in no header of the kernel's uapi: the
// Device ID as the printer last sent it, after two bytes of its length, big-endian.
constexpr unsigned long usblpGetDeviceId(unsigned length) {
  return _IOC(_IOC_READ, 'P', 1, length);
}

// The printer's IEEE 1284 Device ID: asked of a USB printer, else as the kernel keeps it.
std::string deviceIdOf(const DevicePrinter& device) {
  if (device.kind() == PrinterDeviceKind::UsbLp) {
    unsigned char id[1024] = {};
    if (::ioctl(device.descriptor(), usblpGetDeviceId(sizeof id), id) >= 0) {
      const std::size_t length = std::min<std::size_t>((id[0] << 8 | id[1]), sizeof id);
      if (length > 2) return std::string(reinterpret_cast<const char*>(id) + 2, length - 2);
    }
    return usbPrinterDeviceId(SystemTree{}, device.minor());
  }
  if (device.kind() == PrinterDeviceKind::Lp) {
    return parallelPrinterDeviceId(SystemTree{}, device.minor());
  }
  return {};
}

// Whether another run holds the destination in the middle of a command, as a command would find
// it: the lock is tried and let go at once.
bool heldElsewhere(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

std::string lpStatusWords(int status) {
  std::string words = (status & LP_PSELECD) ? "selected" : "off line";
  words += (status & LP_POUTPA) ? ", paper out" : ", paper present";
  words += (status & LP_PERRORP) ? ", no error" : ", error";
  return words;
}

}  // namespace

DestinationCheck checkDevicePrinter(const std::string& path) {
  DestinationCheck check;
  const std::unique_ptr<DevicePrinter> device =
      openDevice(path, 0, PrinterDeviceKind::Other, 0, check.fault);
  if (!device) return check;
  if (!device->isCharacterDevice()) {
    struct stat info {};
    ::fstat(device->descriptor(), &info);
    check.facts.push_back({"kind", fileType(info.st_mode)});
  } else {
    check.facts.push_back({"kind", kindName(device->kind())});
  }
  if (std::optional<PrinterFault> refused = notAPort(*device)) {
    check.fault = std::move(*refused);
    return check;
  }
  if (heldElsewhere(device->descriptor())) {
    check.fault = {kNotReady, EBUSY, kHeldElsewhere};
    return check;
  }
  if (const std::string id = deviceIdOf(*device); !deviceIdIdentity(id).empty()) {
    check.facts.push_back({"make and model", deviceIdIdentity(id)});
    const std::size_t end = id.find_last_not_of(" \n\r\t");
    check.facts.push_back({"device ID", id.substr(0, end == std::string::npos ? 0 : end + 1)});
  }
  if (const int status = device->status(); status != kNoPrinterStatus) {
    check.facts.push_back({"status", lpStatusWords(status)});
    if (const unsigned conditions = conditionsOfLpStatus(status)) {
      check.fault = {conditions, 0, "the printer reports " + lpStatusWords(status)};
      return check;
    }
  }
  check.ready = true;
  return check;
}

DestinationCheck checkFilePrinter(const std::string& path) {
  DestinationCheck check;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      check.fault = {conditionsOfOpeningError(errno), errno, std::strerror(errno)};
      return check;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
      const int error = errno;
      check.fault = {conditionsOfOpeningError(error), error,
                     std::string("cannot be created: ") + std::strerror(error)};
      return check;
    }
    check.facts.push_back({"kind", "not there yet: the first command creates it"});
    check.ready = true;
    return check;
  }
  check.facts.push_back({"kind", fileType(info.st_mode)});
  // O_NONBLOCK: a FIFO opens only when it has a reader, and says so at once.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    check.fault = {conditionsOfOpeningError(errno), errno, std::strerror(errno)};
    return check;
  }
  const bool held = heldElsewhere(fd);
  ::close(fd);
  if (held) {
    check.fault = {kNotReady, EBUSY, kHeldElsewhere};
    return check;
  }
  check.ready = true;
  return check;
}

BackendOpening openDevicePrinter(const std::string& path, int timeoutMs) {
  // O_NONBLOCK: neither the open nor a write may wait on the printer (lp_open checks the
  // printer only without it); the time-out of a busy device is ours to keep.
  return openFd(path, 0, PrinterDeviceKind::Other, timeoutMs);
}

BackendOpening openFilePrinter(const std::string& path, int timeoutMs) {
  // O_NONBLOCK also makes the opening of a FIFO without a reader fail at once (ENXIO).
  return openFd(path, O_APPEND | O_CREAT, PrinterDeviceKind::File, timeoutMs);
}

BackendOpening openFilePrinterIn(int folder, const std::string& name, int timeoutMs) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return BackendOpening::failed({0, EINVAL, "not the name of a file in its folder"});
  }
  BackendOpening opening =
      openFd(name, O_APPEND | O_CREAT | O_NOFOLLOW, PrinterDeviceKind::File, timeoutMs, folder);
  if (!opening.backend && opening.fault.error == ELOOP) {
    opening.fault.reason = name + " is a symbolic link, which is never followed";
  }
  return opening;
}

}  // namespace quill
