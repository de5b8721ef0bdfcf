// Preloaded into the real program (LD_PRELOAD) to make its printer device misbehave on cue: the
// n-th open() or write() of the device fails with a chosen errno, the device can stop taking
// bytes, and it can pose as a parallel port's lp device whose status lines and flags the program
// reads and changes. Everything else passes straight to the kernel, so what the program makes of
// each report is its own.
//
// Set in the program's environment:
//   QUILLMNU_FAULT_DEVICE   the device path to watch (opens of any other path are left alone)
//   QUILLMNU_FAULT_WRITES   "n:errno,n:errno,..." - the n-th write (1-based, every write to the
//                           device counted, failed ones too) fails with errno; errno 0 makes the
//                           write return 0
//   QUILLMNU_FAULT_OPENS    "n:errno,..." - the n-th open of the device fails with errno, and the
//                           device is not opened
//   QUILLMNU_FAULT_HOLD     n: from the n-th write on, the device takes no byte: each write
//                           finds it busy (EAGAIN) and a poll() never finds it writable, as a
//                           printer that stopped reading, until the file QUILLMNU_FAULT_RELEASE
//                           names exists
//   QUILLMNU_FAULT_LP       the lp status byte: the device poses as /dev/lp0 (major 6, minor 0)
//   QUILLMNU_FAULT_LP_FLAGS the lp flags word as the program finds it (default 0)
//   QUILLMNU_FAULT_USB_ID   with QUILLMNU_FAULT_LP: the device poses as /dev/usb/lp0 (usblp,
//                           major 180, minor 0) instead, whose printer sends this Device ID
//   QUILLMNU_FAULT_MARK     set: after each write the device took, a mark goes to standard
//                           output, a control string a terminal ignores, one per write; a
//                           test reading the terminal then sees where among the screen's bytes
//                           the printer got its bytes
//   QUILLMNU_FAULT_LOG      a file that gets a line "open" each time the device is opened, a
//                           line "flags N" after each change of the lp flags, a line "held"
//                           when a hold begins, and a line "busy" each time the device itself
//                           cannot take a byte now (EAGAIN)
//   QUILLMNU_FAULT_LEAK     set: leaks one block at load, to prove a leak checker sees the child
//   QUILLMNU_FAULT_NO_CUPS  set: libcups.so.2 cannot be loaded, as on a machine without it
//
// The calls to the kernel go through syscall(), which is async-signal-safe, so the program's
// fatal-signal path can run through these functions too.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

enum { kMaxFaults = 4096, kLpMajor = 6, kUsbMajor = 180 };
// usblp's LPIOC_GET_DEVICE_ID(len) (usblp.c): the length is in the request's size field.
#define USBLP_IOC_GET_DEVICE_ID_NR 1

typedef struct {
  long write;
  int error;
} Fault;

static char gDevice[4096];
static Fault gFaults[kMaxFaults];
static int gFaultCount = 0;
static Fault gOpenFaults[kMaxFaults];
static int gOpenFaultCount = 0;
static long gHoldFrom = 0;  // 0: no hold
static char gRelease[4096];
static bool gHoldLogged = false;
static bool gReleased = false;
static bool gMark = false;
static const char kMark[] = "\x1b]7777;printer\x1b\\";
static bool gPoseAsLp = false;
static int gLpStatus = 0;
static int gLpFlags = 0;
static char gUsbId[1024];
static char gLog[4096];

static int gFd = -1;  // the device's descriptor while it is open
static long gWrites = 0;
static long gOpens = 0;

static void copyEnv(const char* name, char* to, size_t size) {
  const char* value = getenv(name);
  if (value == NULL || strlen(value) >= size) return;
  strcpy(to, value);
}

static void parseFaults(const char* text, Fault* faults, int* count) {
  while (text != NULL && *text != '\0' && *count < kMaxFaults) {
    char* end = NULL;
    long n = strtol(text, &end, 10);
    if (end == text || *end != ':') return;
    text = end + 1;
    long error = strtol(text, &end, 10);
    if (end == text) return;
    faults[*count].write = n;
    faults[(*count)++].error = (int)error;
    text = *end == ',' ? end + 1 : NULL;
  }
}

// The error planned for the n-th call, or -1 when it goes through.
static int plannedError(const Fault* faults, int count, long n) {
  for (int i = 0; i < count; ++i) {
    if (faults[i].write == n) return faults[i].error;
  }
  return -1;
}

__attribute__((constructor)) static void readPlan() {
  copyEnv("QUILLMNU_FAULT_DEVICE", gDevice, sizeof gDevice);
  copyEnv("QUILLMNU_FAULT_LOG", gLog, sizeof gLog);
  copyEnv("QUILLMNU_FAULT_RELEASE", gRelease, sizeof gRelease);
  parseFaults(getenv("QUILLMNU_FAULT_WRITES"), gFaults, &gFaultCount);
  parseFaults(getenv("QUILLMNU_FAULT_OPENS"), gOpenFaults, &gOpenFaultCount);
  gMark = getenv("QUILLMNU_FAULT_MARK") != NULL;
  const char* hold = getenv("QUILLMNU_FAULT_HOLD");
  if (hold != NULL) gHoldFrom = strtol(hold, NULL, 10);
  copyEnv("QUILLMNU_FAULT_USB_ID", gUsbId, sizeof gUsbId - 2);
  const char* status = getenv("QUILLMNU_FAULT_LP");
  const char* flags = getenv("QUILLMNU_FAULT_LP_FLAGS");
  if (status != NULL) {
    gPoseAsLp = true;
    gLpStatus = (int)(strtol(status, NULL, 0));
  }
  if (flags != NULL) {
    gLpFlags = (int)(strtol(flags, NULL, 0));
  }
  if (getenv("QUILLMNU_FAULT_LEAK") != NULL) {
    void* volatile lost = malloc(4321);
    memset(lost, 1, 4321);
    lost = NULL;
  }
}

static bool isDevice(const char* path) { return gDevice[0] != '\0' && strcmp(path, gDevice) == 0; }

// Leaves errno as it was: the program reads it after the call this line reports on.
static void logLine(const char* line, size_t size) {
  if (gLog[0] == '\0') return;
  const int saved = errno;
  int fd =
      (int)(syscall(SYS_openat, AT_FDCWD, gLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (fd >= 0) {
    syscall(SYS_write, fd, line, size);
    syscall(SYS_close, fd);
  }
  errno = saved;
}

static void logFlags() {
  char line[32] = "flags ";
  char digits[12];
  int count = 0;
  unsigned value = (unsigned)(gLpFlags);
  do {
    digits[count++] = (char)('0' + value % 10);
    value /= 10;
  } while (value > 0);
  size_t at = 6;
  while (count > 0) line[at++] = digits[--count];
  line[at++] = '\n';
  logLine(line, at);
}

static int opened(const char* path, int fd) {
  if (fd >= 0 && isDevice(path)) {
    gFd = fd;
    logLine("open\n", 5);
  }
  return fd;
}

static long fail(int error) {
  errno = error;
  return -1;
}

// Whether the device is holding its bytes back now; the release is looked for on each call.
static bool holding() {
  if (gHoldFrom <= 0 || gWrites < gHoldFrom || gReleased) return false;
  if (gRelease[0] != '\0' && syscall(SYS_faccessat, AT_FDCWD, gRelease, F_OK, 0) == 0) {
    gReleased = true;
    return false;
  }
  return true;
}

// Standard output may be the program's terminal in non-blocking mode: the mark waits its turn.
static void writeMark() {
  size_t done = 0;
  while (done < sizeof kMark - 1) {
    const long n = syscall(SYS_write, 1, kMark + done, sizeof kMark - 1 - done);
    if (n > 0) {
      done += (size_t)(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      struct pollfd out = {1, POLLOUT, 0};
      syscall(SYS_ppoll, &out, 1, NULL, NULL, 0);
    } else {
      return;
    }
  }
}

// The planned failure of this opening of the device, or -1 when it goes ahead.
static int openFault(const char* path) {
  if (!isDevice(path)) return -1;
  return plannedError(gOpenFaults, gOpenFaultCount, ++gOpens);
}

// The path an openat() names: a relative one beneath a folder's descriptor joined to the
// folder's own path, so that a device opened beneath its folder is watched too.
static const char* fullPath(int dir, const char* path, char* into, size_t size) {
  if (dir == AT_FDCWD || path[0] == '/') return path;
  // "/proc/self/fd/N", written by hand: no stdio on a path the fatal-signal path may take.
  char link[32] = "/proc/self/fd/";
  char digits[16];
  int count = 0;
  for (unsigned value = (unsigned)(dir); count == 0 || value > 0; value /= 10) {
    digits[count++] = (char)('0' + value % 10);
  }
  size_t at = strlen(link);
  while (count > 0) link[at++] = digits[--count];
  link[at] = '\0';
  const long n = syscall(SYS_readlinkat, AT_FDCWD, link, into, size - 1);
  if (n <= 0 || (size_t)(n) + 1 + strlen(path) >= size) return path;
  into[n] = '/';
  strcpy(into + n + 1, path);
  return into;
}

static int openPath(int dir, const char* path, int flags, mode_t mode) {
  char joined[4096];
  const char* full = fullPath(dir, path, joined, sizeof joined);
  const int error = openFault(full);
  if (error >= 0) return (int)(fail(error));
  return opened(full, (int)(syscall(SYS_openat, dir, path, flags, mode)));
}

static void poseAsLp(int fd, struct stat* info) {
  if (!gPoseAsLp || fd != gFd || info == NULL) return;
  info->st_mode = S_IFCHR | 0660;
  info->st_rdev = makedev(gUsbId[0] != '\0' ? kUsbMajor : kLpMajor, 0);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return openPath(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return openPath(AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return openPath(dir, path, flags, mode);
}

int close(int fd) {
  if (fd == gFd) gFd = -1;
  return (int)(syscall(SYS_close, fd));
}

ssize_t write(int fd, const void* bytes, size_t count) {
  if (fd == gFd && gFd >= 0) {
    ++gWrites;
    if (holding()) {
      if (!gHoldLogged) logLine("held\n", 5);
      gHoldLogged = true;
      return fail(EAGAIN);
    }
    const int error = plannedError(gFaults, gFaultCount, gWrites);
    if (error == 0) return 0;
    if (error > 0) return fail(error);
    const long written = syscall(SYS_write, fd, bytes, count);
    if (written < 0 && errno == EAGAIN) logLine("busy\n", 5);
    // Nothing reaches the terminal between this byte and its mark: one thread, inside one call.
    if (written > 0 && gMark) writeMark();
    return written;
  }
  return syscall(SYS_write, fd, bytes, count);
}

// A device that holds its bytes is left out of the poll, which then waits out its time-out as
// it would for a printer that never became writable.
int poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  struct timespec wait = {timeoutMs / 1000, (long)(timeoutMs % 1000) * 1000000L};
  struct timespec* waitFor = timeoutMs < 0 ? NULL : &wait;
  enum { kMaxPolled = 64 };
  struct pollfd copy[kMaxPolled];
  if (gFd < 0 || count > kMaxPolled || !holding()) {
    return (int)(syscall(SYS_ppoll, fds, count, waitFor, NULL, 0));
  }
  for (nfds_t i = 0; i < count; ++i) {
    copy[i] = fds[i];
    if (copy[i].fd == gFd) copy[i].fd = -1;
  }
  const int result = (int)(syscall(SYS_ppoll, copy, count, waitFor, NULL, 0));
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = copy[i].revents;
  return result;
}

int fstat(int fd, struct stat* info) {
  int result = (int)(syscall(SYS_fstat, fd, info));
  if (result == 0) poseAsLp(fd, info);
  return result;
}

int fstat64(int fd, struct stat64* info) { return fstat(fd, (struct stat*)info); }

int access(const char* path, int mode) {
  if (gPoseAsLp && strcmp(path, "/sys/class/printer/lp0") == 0) return 0;
  return (int)(syscall(SYS_faccessat, AT_FDCWD, path, mode));
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (gPoseAsLp && fd == gFd && gFd >= 0) {
    if (gUsbId[0] != '\0' && _IOC_TYPE(request) == 'P' &&
        _IOC_NR(request) == USBLP_IOC_GET_DEVICE_ID_NR && _IOC_DIR(request) == _IOC_READ) {
      // Two bytes of length, big-endian and counting themselves, then the ID, as the printer
      // sends it; cut to the caller's buffer.
      const size_t room = _IOC_SIZE(request);
      const size_t length = strlen(gUsbId) + 2;
      unsigned char* to = (unsigned char*)argument;
      if (room < 2) return (int)(fail(EINVAL));
      to[0] = (unsigned char)(length >> 8);
      to[1] = (unsigned char)(length & 0xFF);
      memcpy(to + 2, gUsbId, (length < room ? length : room) - 2);
      return 0;
    }
    switch (request) {
      case LPGETSTATUS:
        *(int*)argument = gLpStatus;
        return 0;
      case LPGETFLAGS:
        *(int*)argument = gLpFlags;
        return 0;
      case LPABORT:
      case LPCAREFUL: {
        const int flag = request == LPABORT ? LP_ABORT : LP_CAREFUL;
        gLpFlags = argument != NULL ? (gLpFlags | flag) : (gLpFlags & ~flag);
        logFlags();
        return 0;
      }
      default:
        return (int)(fail(ENOTTY));
    }
  }
  return (int)(syscall(SYS_ioctl, fd, request, argument));
}

void* dlopen(const char* file, int mode) {
  static void* (*real)(const char*, int) = NULL;
  if (file != NULL && strcmp(file, "libcups.so.2") == 0 && getenv("QUILLMNU_FAULT_NO_CUPS")) {
    return NULL;
  }
  // The POSIX way to take a function from dlsym: copied, not cast, from the object pointer.
  if (real == NULL) {
    void* found = dlsym(RTLD_NEXT, "dlopen");
    memcpy(&real, &found, sizeof real);
  }
  return real(file, mode);
}
