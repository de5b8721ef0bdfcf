// Feeds arbitrary device URIs of the printer application's schemes to their reader, with the
// output folder it is given, and checks what must hold for every one: a target or a reason,
// never both or neither; a file, folder or preview always inside the output folder, one name
// deep, never a dot name; a printer device only the kernel's printer devices or serial lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "printer_app/device_target.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

constexpr std::string_view kFolder = "/var/lib/app/output";

bool oneNameInside(const std::string& path) {
  if (!path.starts_with(std::string(kFolder) + "/")) return false;
  const std::string name = path.substr(kFolder.size() + 1);
  return !name.empty() && name.find('/') == std::string::npos && name[0] != '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  using quill::printer_app::DeviceKind;
  const quill::printer_app::Result<quill::printer_app::DeviceTarget> target =
      quill::printer_app::readDeviceTarget(uri, kFolder);
  require(bool(target) == target.reason().empty());
  if (!target) return 0;
  require(quill::printer_app::isOwnScheme(uri));
  const std::string& path = target->path;
  switch (target->kind) {
    case DeviceKind::Lp:
      require(path.starts_with("/dev/lp") || path.starts_with("/dev/usb/lp"));
      require(path.find("..") == std::string::npos);
      break;
    case DeviceKind::Serial:
      require(path.starts_with("/dev/tty") && path.find('/', 5) == std::string::npos);
      break;
    case DeviceKind::File:
    case DeviceKind::Preview:
      require(oneNameInside(path));
      break;
    case DeviceKind::Folder:
      require(path == kFolder);
      break;
    case DeviceKind::Socket:
      require(path.empty());
      break;
  }
  return 0;
}
