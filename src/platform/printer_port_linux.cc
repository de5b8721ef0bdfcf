#include "platform/printer_port_linux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <linux/major.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>

#include "platform/emergency_restore.h"

namespace quill {

struct LinuxPrinterPort::Device {
  int fd = -1;
  PrinterDeviceKind kind = PrinterDeviceKind::Other;
  unsigned minor = 0;
  bool rawModeSet = false;
  bool lpFlagsSaved = false;
  bool termiosSaved = false;
  termios savedTermios{};
};

struct LinuxPrinterPort::SavedSignal {
  struct sigaction action {};
};

namespace {

// usblp serves minors 0 to 15 of the USB character major (USBLP_MINOR_BASE, USBLP_MINORS in
// usblp.c); other USB class drivers share the major above them.
constexpr unsigned kUsblpMinors = 16;
// lp_fops (lp.c) has no poll: poll() says writable at once, so a busy lp device is offered the
// byte again after this pause instead of in a tight loop.
constexpr int kBusyRetryMs = 10;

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

using Clock = std::chrono::steady_clock;

// Milliseconds left to the deadline, rounded up so that a wait never ends just short of it.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The longest name DNS can carry (RFC 1035: 255 octets on the wire, 253 as text).
constexpr std::size_t kMaxHostName = 253;

bool isHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// "" (the default port) or ":" and 1 to 65535 in decimal; nothing for anything else.
std::optional<std::string> parsePort(std::string_view text) {
  if (text.empty()) return std::to_string(kDefaultNetworkPrinterPort);
  if (text[0] != ':' || text.size() == 1) return std::nullopt;
  long value = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return std::to_string(value);
}

// Waits for a non-blocking connect to finish; its result as an errno, 0 for connected.
int finishConnect(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, msLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ETIMEDOUT;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
  }
}

// A TCP stream to the first of the address's resolutions that takes it before the deadline;
// -1 when none does. The stream is left non-blocking, as the byte writes expect.
int connectStream(const NetworkPrinterAddress& address, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: it drops ::1 on a machine whose only IPv6 address is the loopback one.
  hints.ai_flags = AI_NUMERICSERV | (address.numericHost ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0) return -1;
  int connected = -1;
  for (const addrinfo* a = found; a != nullptr && connected < 0; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int error = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) error = finishConnect(fd, deadline);
    if (error == 0) {
      connected = fd;
    } else {
      ::close(fd);
      if (msLeft(deadline) == 0) break;
    }
  }
  ::freeaddrinfo(found);
  return connected;
}

}  // namespace

bool isNetworkPrinterSetting(std::string_view setting) {
  return setting.starts_with(kNetworkPrinterScheme);
}

std::optional<NetworkPrinterAddress> parseNetworkPrinter(std::string_view setting) {
  if (!isNetworkPrinterSetting(setting)) return std::nullopt;
  std::string_view rest = setting.substr(kNetworkPrinterScheme.size());
  NetworkPrinterAddress address;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    address.host = std::string(rest.substr(1, close - 1));
    // Checked by character first: inet_pton would stop at a zero byte and pass what precedes it.
    const bool ipv6Chars = std::all_of(address.host.begin(), address.host.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
    in6_addr ignored{};
    if (!ipv6Chars || ::inet_pton(AF_INET6, address.host.c_str(), &ignored) != 1) {
      return std::nullopt;
    }
    address.numericHost = true;
    rest.remove_prefix(close + 1);
  } else {
    const std::size_t end = std::min(rest.find(':'), rest.size());
    address.host = std::string(rest.substr(0, end));
    if (address.host.empty() || address.host.size() > kMaxHostName ||
        !std::all_of(address.host.begin(), address.host.end(), isHostNameChar)) {
      return std::nullopt;
    }
    rest.remove_prefix(end);
  }
  std::optional<std::string> port = parsePort(rest);
  if (!port) return std::nullopt;
  address.port = std::move(*port);
  return address;
}

std::string lpt1DevicePath(const char* environmentValue, const char* buildDefault) {
  if (environmentValue != nullptr && *environmentValue != '\0') return environmentValue;
  return buildDefault;
}

WriteResult linuxWriteReport(int error, PrinterDeviceKind kind, int status) {
  if (kind == PrinterDeviceKind::Network) {
    switch (error) {
      case ECONNRESET:  // the printer dropped the connection
      case EPIPE:
      case ENOTCONN:
        return WriteResult::deviceError(kUnitNotRecognised);
      case ETIMEDOUT:  // the stack gave up retransmitting to a printer that stopped answering
        return WriteResult::deviceError(kNotReady);
      default:
        break;
    }
  }
  const bool printerPort = kind == PrinterDeviceKind::Lp || kind == PrinterDeviceKind::UsbLp;
  if ((error == EIO || error == kWriteTimedOut) && printerPort) {
    // lp_check_status (lp.c) and usblp_check_status (usblp.c) read the same three lines of
    // the printer's status: paper end high, select low (off-line), nError low (fault).
    unsigned conditions = 0;
    if (status != kNoPrinterStatus) {
      if (status & LP_POUTPA) conditions |= kPaperOut;
      if (!(status & LP_PERRORP)) conditions |= kWriteFault;
      if (!(status & LP_PSELECD)) conditions |= kNotReady;
    }
    if (conditions == 0) conditions = error == EIO ? kOtherError : kNotReady;
    return WriteResult::deviceError(conditions);
  }
  switch (error) {
    case kWriteTimedOut:
      return WriteResult::deviceError(kNotReady);
    case ENOSPC:  // lp_check_status and usblp_wwait: the printer is out of paper
      return WriteResult::deviceError(kPaperOut);
    case EIO:  // a terminal after hang-up (hung_up_tty_write): the line is gone
      return WriteResult::deviceError(kind == PrinterDeviceKind::Terminal ? kUnitNotRecognised
                                                                          : kOtherError);
    case ENODEV:  // usblp_wtest: the printer was unplugged
    case ENXIO:
      return WriteResult::deviceError(kUnitNotRecognised);
    case 0:
    case EBADF:
    case EINVAL:
      return WriteResult::refused();
    case EROFS:
    case EACCES:
    case EPERM:
      return WriteResult::deviceError(kWriteProtected);
    case EBUSY:
    case ETXTBSY:
      return WriteResult::deviceError(kSharingViolation);
    default:
      return WriteResult::deviceError(kOtherError);
  }
}

LinuxPrinterPort::LinuxPrinterPort(std::string devicePath, int timeoutMs)
    : devicePath_(std::move(devicePath)), timeoutMs_(timeoutMs) {}

LinuxPrinterPort::~LinuxPrinterPort() {
  if (device_) close(device_->fd);
  restoreCriticalErrors();
}

void LinuxPrinterPort::takeOverCriticalErrors() {
  if (savedSigpipe_) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  auto saved = std::make_unique<SavedSignal>();
  if (::sigaction(SIGPIPE, &ignore, &saved->action) == 0) savedSigpipe_ = std::move(saved);
}

void LinuxPrinterPort::restoreCriticalErrors() {
  if (!savedSigpipe_) return;
  ::sigaction(SIGPIPE, &savedSigpipe_->action, nullptr);
  savedSigpipe_.reset();
}

std::optional<DeviceHandle> LinuxPrinterPort::open(std::string_view name) {
  if (name != "LPT1" || device_) return std::nullopt;
  if (isNetworkPrinterSetting(devicePath_)) {
    // Only ever an address to connect to: never handed to a shell or looked up as a path.
    const std::optional<NetworkPrinterAddress> address = parseNetworkPrinter(devicePath_);
    if (!address) return std::nullopt;
    const int fd = connectStream(*address, timeoutMs_);
    if (fd < 0) return std::nullopt;
    device_ = std::make_unique<Device>();
    device_->fd = fd;
    device_->kind = PrinterDeviceKind::Network;
    return fd;
  }
  // O_NONBLOCK: neither the open nor a write may wait on the printer (lp_open checks the
  // printer only without it); the time-out of a busy device is ours to keep.
  const int fd = ::open(devicePath_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  device_ = std::make_unique<Device>();
  device_->fd = fd;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode)) {
    device_->kind = kindOf(fd, info);
    device_->minor = minor(info.st_rdev);
  }
  return fd;
}

LinuxPrinterPort::Device* LinuxPrinterPort::device(DeviceHandle handle) const {
  return device_ && device_->fd == handle ? device_.get() : nullptr;
}

bool LinuxPrinterPort::isCharacterDevice(DeviceHandle handle) {
  const Device* d = device(handle);
  if (!d) return false;
  // A byte stream to a printer, as a printer port is, though the descriptor is a socket.
  if (d->kind == PrinterDeviceKind::Network) return true;
  struct stat info {};
  return ::fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

void LinuxPrinterPort::setRawMode(DeviceHandle handle) {
  Device* d = device(handle);
  if (!d || d->rawModeSet) return;
  d->rawModeSet = true;
  switch (d->kind) {
    case PrinterDeviceKind::Lp: {
      int flags = 0;
      if (::ioctl(d->fd, LPGETFLAGS, &flags) != 0) return;
      d->lpFlagsSaved = true;
      emergencyLpFlags.store(flags);
      emergencyLpFd.store(d->fd);
      emergency::add(putBackLpFlagsOnFatalSignal);
      // LP_ABORT: lp_error returns the error at once instead of sleeping and retrying.
      // LP_CAREFUL: lp_check_status reports paper out and off-line even while nError is high.
      ::ioctl(d->fd, LPABORT, 1);
      ::ioctl(d->fd, LPCAREFUL, 1);
      return;
    }
    case PrinterDeviceKind::UsbLp:
      // usblp_release clears LP_ABORT itself, so there is nothing to put back.
      ::ioctl(d->fd, LPABORT, 1);
      return;
    case PrinterDeviceKind::Terminal: {
      if (::tcgetattr(d->fd, &d->savedTermios) != 0) return;
      d->termiosSaved = true;
      emergencyLineModes = d->savedTermios;
      emergencyLineFd.store(d->fd);
      emergency::add(putBackLineModesOnFatalSignal);
      termios raw = d->savedTermios;
      makeRaw(raw);
      ::tcsetattr(d->fd, TCSANOW, &raw);
      return;
    }
    case PrinterDeviceKind::Network: {
      // Nagle's algorithm would hold a byte back until the last one is acknowledged.
      const int on = 1;
      ::setsockopt(d->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return;
    }
    case PrinterDeviceKind::Other:
      return;
  }
}

bool LinuxPrinterPort::isNetworkRedirected(DeviceHandle handle) {
  const Device* d = device(handle);
  return d && d->kind == PrinterDeviceKind::Network;
}

bool LinuxPrinterPort::hasParallelPort(DeviceHandle handle) {
  const Device* d = device(handle);
  if (!d) return false;
  if (d->kind != PrinterDeviceKind::Lp) return true;
  // lp_open refuses a minor with no port, but the table is asked anyway: lp_register creates
  // the class device "lpN" for each port it drives.
  const std::string n = std::to_string(d->minor);
  return exists("/sys/class/printer/lp" + n) || exists("/proc/sys/dev/parport/parport" + n);
}

WriteResult LinuxPrinterPort::writeByte(DeviceHandle handle, std::uint8_t byte) {
  const Device* d = device(handle);
  if (!d) return WriteResult::refused();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  const bool network = d->kind == PrinterDeviceKind::Network;
  bool pollSaidWritable = false;
  for (;;) {
    // MSG_NOSIGNAL: a dropped connection is reported here, not by SIGPIPE, whoever holds it.
    const ssize_t written =
        network ? ::send(d->fd, &byte, 1, MSG_NOSIGNAL) : ::write(d->fd, &byte, 1);
    if (written == 1) return WriteResult::accepted();
    const int error = written == 0 ? 0 : errno;
    if (error == EINTR) continue;  // a signal, not a report of the device
    if (error != EAGAIN) return report(*d, error);

    const int waitMs = msLeft(deadline);
    if (waitMs == 0) return report(*d, kWriteTimedOut);
    if (pollSaidWritable) {
      // The driver has no poll of its own (lp), so its readiness means nothing: pause.
      ::poll(nullptr, 0, std::min(waitMs, kBusyRetryMs));
      pollSaidWritable = false;
      continue;
    }
    pollfd p{d->fd, POLLOUT, 0};
    pollSaidWritable = ::poll(&p, 1, waitMs) > 0;
  }
}

WriteResult LinuxPrinterPort::report(const Device& d, int error) const {
  int status = kNoPrinterStatus;
  const bool printerPort = d.kind == PrinterDeviceKind::Lp || d.kind == PrinterDeviceKind::UsbLp;
  if (printerPort && (error == EIO || error == kWriteTimedOut)) {
    // The status word is copied out as an int in both drivers (lp_do_ioctl, usblp_ioctl).
    int value = 0;
    if (::ioctl(d.fd, LPGETSTATUS, &value) == 0) status = value & 0xFF;
  }
  return linuxWriteReport(error, d.kind, status);
}

void LinuxPrinterPort::close(DeviceHandle handle) {
  Device* d = device(handle);
  if (!d) return;
  if (d->lpFlagsSaved) {
    putBackLpFlags(d->fd, emergencyLpFlags.load());
    emergency::remove(putBackLpFlagsOnFatalSignal);
    emergencyLpFd.store(-1);
  }
  // TCSANOW: a printer that does not read would hold TCSADRAIN forever.
  if (d->termiosSaved) {
    ::tcsetattr(d->fd, TCSANOW, &d->savedTermios);
    emergency::remove(putBackLineModesOnFatalSignal);
    emergencyLineFd.store(-1);
  }
  ::close(d->fd);
  device_.reset();
}

}  // namespace quill
