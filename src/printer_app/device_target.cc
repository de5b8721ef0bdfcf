#include "printer_app/device_target.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <regex>

#include "destinations/printer_destination.h"

namespace quill::printer_app {
namespace {

// Only the kernel's printer devices and serial lines are named by these schemes: a URI that
// names any other file (a printer set up by someone who may administer it, not own the machine)
// opens nothing.
const std::regex kLpPath("/dev/(usb/)?lp[0-9]{1,3}");
// At least one letter must follow "tty": /dev/ttyS0 and /dev/ttyUSB0 match, the console /dev/tty1
// does not.
const std::regex kSerialPath("/dev/tty[A-Za-z]{1,8}[0-9]{0,3}");
// With no slash and no leading dot, neither ".." nor a subfolder can be named, so a name joined to
// the folder stays directly inside it.
const std::regex kOutputName("[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}");

constexpr std::array kSpeeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// "lp:/dev/lp0" and "lp:///dev/lp0" alike; the query after '?' apart.
std::string_view pathOf(std::string_view uri, std::string_view scheme, std::string_view* query) {
  std::string_view rest = uri.substr(scheme.size() + 1);
  if (rest.starts_with("//")) rest.remove_prefix(2);
  const std::size_t q = rest.find('?');
  if (query) *query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
  return rest.substr(0, q);
}

bool hasScheme(std::string_view uri, std::string_view scheme) {
  // The size test comes first because it makes the index of the colon valid.
  return uri.size() > scheme.size() && uri.starts_with(scheme) && uri[scheme.size()] == ':';
}

bool isName(std::string_view name) {
  return std::regex_match(name.begin(), name.end(), kOutputName);
}

// "baud=9600&flow=xonxoff": each key at most once, the speed one of the line's.
bool readSerialQuery(std::string_view query, DeviceTarget& t) {
  // An empty query passes and leaves the target's own defaults. A second "baud=" or "flow="
  // matches neither branch and so fails as an unknown key does.
  bool baudSeen = false, flowSeen = false;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (item.starts_with("baud=") && !baudSeen) {
      baudSeen = true;
      const std::string_view digits = item.substr(5);
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), t.baud);
      // The whole value must be digits read: "9600x" stops at the x and is refused.
      if (error != std::errc() || end != digits.data() + digits.size() ||
          std::find(kSpeeds.begin(), kSpeeds.end(), t.baud) == kSpeeds.end()) {
        return false;
      }
    } else if (item.starts_with("flow=") && !flowSeen) {
      flowSeen = true;
      const std::string_view flow = item.substr(5);
      if (flow == "none") {
        t.flow = FlowControl::None;
      } else if (flow == "xonxoff") {
        t.flow = FlowControl::XonXoff;
      } else if (flow == "rtscts") {
        t.flow = FlowControl::RtsCts;
      } else {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

// Keep this list in step with the branches of readDeviceTarget: DeviceJob sends a URI of any
// scheme not named here to PAPPL's own device.
bool isOwnScheme(std::string_view uri) {
  for (std::string_view scheme : {"lp", "serial", "socket", "output", "file", "preview"}) {
    if (hasScheme(uri, scheme)) return true;
  }
  return false;
}

Result<DeviceTarget> readDeviceTarget(std::string_view uri, std::string_view outputFolder) {
  std::optional<DeviceTarget> target;
  std::string error;  // why the URI names nothing, where it does not
  DeviceTarget t;
  t.uri = uri;
  const std::string_view folder = withoutTrailingSlashes(outputFolder);
  std::string_view query;
  if (hasScheme(uri, "lp")) {
    t.kind = DeviceKind::Lp;
    t.path = pathOf(uri, "lp", nullptr);
    if (std::regex_match(t.path, kLpPath)) target = t;
    error = "not a printer device of the kernel (lp:/dev/usb/lpN, lp:/dev/lpN)";
  } else if (hasScheme(uri, "serial")) {
    t.kind = DeviceKind::Serial;
    t.path = pathOf(uri, "serial", &query);
    if (std::regex_match(t.path, kSerialPath) && readSerialQuery(query, t)) target = t;
    error =
        "not a serial line with its speed and flow control "
        "(serial:/dev/ttyS0?baud=9600&flow=none|xonxoff|rtscts)";
  } else if (hasScheme(uri, "socket")) {
    t.kind = DeviceKind::Socket;
    if (const std::optional<NetworkPrinterAddress> address = parseNetworkPrinter(uri)) {
      t.address = *address;
      target = t;
    }
    error = "not a network printer's address (socket://HOST[:PORT])";
  } else if (hasScheme(uri, "output") || hasScheme(uri, "preview")) {
    const bool preview = hasScheme(uri, "preview");
    t.kind = preview ? DeviceKind::Preview : DeviceKind::File;
    const std::string_view name = pathOf(uri, preview ? "preview" : "output", &query);
    if (isName(name) && query.empty() && !folder.empty()) {
      t.path = std::string(folder) + "/" + std::string(name);
      target = t;
    }
    error = preview ? "not a folder name of the output folder (preview:NAME)"
                    : "not a file name of the output folder (output:NAME)";
  } else if (hasScheme(uri, "file")) {
    // A file URI as PAPPL's own would take it, but only for a file of the output folder: any
    // local client may add a printer, and the server's user may own far more than its output.
    const std::string_view path = pathOf(uri, "file", &query);
    const std::size_t slash = path.rfind('/');
    if (!folder.empty() && query.empty() && withoutTrailingSlashes(path) == folder) {
      t.kind = DeviceKind::Folder;
      t.path = folder;
      target = t;
    } else if (slash != std::string_view::npos && !folder.empty() &&
               path.substr(0, slash) == folder && isName(path.substr(slash + 1)) && query.empty()) {
      t.kind = DeviceKind::File;
      t.path = path;
      target = t;
    }
    error = "not the output folder " + std::string(folder) + " nor a file there (file://" +
            std::string(folder) + "/[NAME])";
  } else {
    error = "not a scheme of this application";
  }
  if (!target) return failed(error);
  return *target;
}

Status addedDeviceProblem(std::string_view uri, bool known,
                          const std::function<bool(const std::string&)>& exists) {
  if (!known) {
    return failed(
        "no such kind of device (lp:, serial:, socket://, output:, file://, preview:, usb://)");
  }
  if (!isOwnScheme(uri) || hasScheme(uri, "file")) return {};
  // Any absolute folder composes the names of output: and preview:, which are all it checks.
  const Result<DeviceTarget> target = readDeviceTarget(uri, "/output");
  if (!target) return failed(target.reason());
  const DeviceTarget& t = *target;
  if ((t.kind == DeviceKind::Lp || t.kind == DeviceKind::Serial) && exists && !exists(t.path)) {
    return failed("no such device (is the printer connected and switched on?)");
  }
  return {};
}

}  // namespace quill::printer_app
