#include "destinations/printer_discovery_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "destinations/device_id.h"

namespace quill {
namespace {

// A Device ID is at most 1024 bytes on the wire (usblp's USBLP_DEVICE_ID_SIZE, parport's
// autoprobe buffer); more than this is not one.
constexpr std::size_t kLongestDeviceId = 4096;

std::string readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::string text(kLongestDeviceId, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

// The numbers N of the entries "PREFIXN" in the folder, in order.
std::vector<unsigned> numberedEntries(const std::string& folder, std::string_view prefix) {
  std::vector<unsigned> numbers;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return numbers;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > 12) continue;
    const std::string_view digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    numbers.push_back(static_cast<unsigned>(std::stoul(std::string(digits))));
  }
  ::closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string groupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  char buffer[4096];
  if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

FoundPrinter devicePrinter(std::string path, std::string kind, const std::string& deviceId) {
  FoundPrinter printer;
  printer.destination = std::move(path);
  printer.kind = std::move(kind);
  printer.identity = deviceIdIdentity(deviceId);
  printer.state = deviceAccess(printer.destination);
  return printer;
}

}  // namespace

std::string usbPrinterDeviceId(const SystemTree& tree, unsigned minor) {
  // usblp keeps the ID read at probe time as an attribute of the USB interface.
  return readSmallFile(tree.sys + "/class/usbmisc/lp" + std::to_string(minor) +
                       "/device/ieee1284_id");
}

std::string parallelPrinterDeviceId(const SystemTree& tree, unsigned minor) {
  // lp numbers its devices in the order of the ports it drives, which is that of parportN on a
  // machine with no lp=... option; the ID is there when the port's IEEE 1284 probe read one.
  const std::string port = tree.proc + "/sys/dev/parport/parport" + std::to_string(minor);
  std::string id = readSmallFile(port + "/autoprobe");
  return deviceIdIdentity(id).empty() ? std::string() : id;
}

std::string deviceAccess(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? "no device file"
                           : std::string("not looked at: ") + std::strerror(errno);
  }
  if (::access(path.c_str(), W_OK) == 0) return "may be opened";
  if (errno == EACCES || errno == EPERM) {
    if (info.st_mode & S_IWGRP) return "no access: group " + groupName(info.st_gid);
    return "no access";
  }
  return std::string("no access: ") + std::strerror(errno);
}

std::vector<FoundPrinter> findDevicePrinters(const SystemTree& tree) {
  std::vector<FoundPrinter> found;
  for (unsigned minor : numberedEntries(tree.sys + "/class/usbmisc", "lp")) {
    found.push_back(devicePrinter(tree.dev + "/usb/lp" + std::to_string(minor), "USB printer",
                                  usbPrinterDeviceId(tree, minor)));
  }
  // lp registers the class device "lpN" for each port it drives; without the class (an old
  // kernel), the ports the parport layer knows stand for them.
  std::vector<unsigned> ports = numberedEntries(tree.sys + "/class/printer", "lp");
  const bool fromParport = ports.empty();
  if (fromParport) ports = numberedEntries(tree.proc + "/sys/dev/parport", "parport");
  for (unsigned minor : ports) {
    const std::string path = tree.dev + "/lp" + std::to_string(minor);
    if (fromParport && ::access(path.c_str(), F_OK) != 0) continue;
    found.push_back(devicePrinter(path, "parallel port", parallelPrinterDeviceId(tree, minor)));
  }
  return found;
}

}  // namespace quill
