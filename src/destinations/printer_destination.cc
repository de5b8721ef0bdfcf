#include "destinations/printer_destination.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/preview_files.h"

namespace quill {
namespace {

constexpr std::string_view kSocketScheme = "socket://";
constexpr std::string_view kFileScheme = "file:";
constexpr std::string_view kCupsScheme = "cups:";
constexpr std::string_view kPreviewScheme = "preview:";

// The longest name DNS can carry (RFC 1035: 255 octets on the wire, 253 as text).
constexpr std::size_t kMaxHostName = 253;
// CUPS keeps queue and instance names to 127 characters (lpadmin, cupsd's printer names).
constexpr std::size_t kMaxQueueName = 127;
// Longer than any printer URI in use; libcups itself keeps URIs to HTTP_MAX_URI (1024).
constexpr std::size_t kMaxUri = 1023;

PrinterDestination destinationOf(DestinationScheme scheme) {
  PrinterDestination d;
  d.scheme = scheme;
  return d;
}

bool isHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// "" (the default port) or ":" and 1 to 65535 in decimal; nothing for anything else, and why.
std::optional<std::string> parsePort(std::string_view text, int defaultPort, std::string& why) {
  if (text.empty()) return std::to_string(defaultPort);
  if (text[0] != ':') {
    why = "'" + std::string(text) + "' after the host is not ':PORT'";
    return std::nullopt;
  }
  const std::string_view digits = text.substr(1);
  if (digits.empty()) {
    why = "no port after ':'";
    return std::nullopt;
  }
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    why = "port '" + std::string(digits) + "' is not a number";
    return std::nullopt;
  }
  // Counted in digits, not in a number that could wrap round.
  const std::string_view significant =
      digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  const bool inRange =
      !significant.empty() &&
      (significant.size() < 5 || (significant.size() == 5 && significant <= "65535"));
  if (!inRange) {
    why =
        "port " + std::string(significant.empty() ? "0" : significant) + " is not from 1 to 65535";
    return std::nullopt;
  }
  return std::string(significant);
}

// Printable, no blank, none of the characters CUPS keeps out of queue names, which also keeps
// anything that quotes or separates out of what reaches the scheduler; else why not.
bool isQueueName(std::string_view name, const char* what, std::string& why) {
  const std::string quoted = std::string(what) + " '" + std::string(name) + "'";
  if (name.empty()) {
    why = std::string("no ") + what;
  } else if (name.size() > kMaxQueueName) {
    why = std::string(what) + " longer than " + std::to_string(kMaxQueueName) + " characters";
  } else if (name.find(' ') != std::string_view::npos) {
    why = quoted + " holds a blank";
  } else if (!std::all_of(name.begin(), name.end(), [](char c) {
               return c > ' ' && c < 127 && c != '/' && c != '#' && c != '\\' && c != '\'' &&
                      c != '"';
             })) {
    why = quoted + " holds a character CUPS keeps out of names";
  } else {
    return true;
  }
  return false;
}

// "scheme://" with a scheme of RFC 3986's form at the start.
bool hasUriScheme(std::string_view setting) {
  const std::size_t colon = setting.find("://");
  if (colon == 0 || colon == std::string_view::npos) return false;
  const std::string_view scheme = setting.substr(0, colon);
  return std::isalpha(static_cast<unsigned char>(scheme[0])) &&
         std::all_of(scheme.begin(), scheme.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
         });
}

std::optional<PrinterDestination> parseCups(std::string_view value, std::string& why) {
  PrinterDestination d = destinationOf(DestinationScheme::Cups);
  if (value.empty()) return d;
  const std::size_t slash = value.find('/');
  d.queue = std::string(value.substr(0, slash));
  if (!isQueueName(d.queue, "queue name", why)) return std::nullopt;
  if (slash != std::string_view::npos) {
    d.instance = std::string(value.substr(slash + 1));
    if (!isQueueName(d.instance, "instance name", why)) return std::nullopt;
  }
  return d;
}

// The URI is handed to libcups, which takes it apart; here only what no URI can hold is kept
// out: blanks, controls, non-ASCII, a missing host, and a port no connection can have (libcups
// would take it modulo 65536 and reach another).
std::optional<PrinterDestination> parseIpp(std::string_view setting, std::string& why) {
  if (setting.size() > kMaxUri) {
    why = "longer than " + std::to_string(kMaxUri) + " characters";
    return std::nullopt;
  }
  if (!std::all_of(setting.begin(), setting.end(), [](char c) { return c > ' ' && c < 127; })) {
    why = "an address holds no blank, control or non-ASCII character";
    return std::nullopt;
  }
  // The host starts after the last '@' (see splitUri), so that no reason given here ever quotes
  // a password, and libcups is handed the address without the user information.
  const std::string_view hostPort = splitUri(setting)->hostPort;
  std::size_t portAt = std::string_view::npos;
  if (hostPort.starts_with('[')) {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) {
      why = "no ']' after the IPv6 address";
      return std::nullopt;
    }
    portAt = close + 1;
  } else {
    portAt = std::min(hostPort.find(':'), hostPort.size());
  }
  if (portAt == 0 || (hostPort.starts_with('[') && portAt == 2)) {
    why = "no host";
    return std::nullopt;
  }
  if (!parsePort(hostPort.substr(portAt), 631, why)) return std::nullopt;
  PrinterDestination d = destinationOf(DestinationScheme::Ipp);
  d.uri = std::string(setting);
  return d;
}

std::optional<PrinterDestination> parseFile(std::string_view path, std::string& why) {
  // "file:///abs" is the URI form of "file:/abs"; a host after "//" names another machine.
  if (path.starts_with("//")) {
    if (!path.starts_with("///")) {
      why = "file:// names a file on another machine; a local one is file:/PATH";
      return std::nullopt;
    }
    path.remove_prefix(2);
  }
  if (path.empty()) {
    why = "file: names no file";
    return std::nullopt;
  }
  PrinterDestination d = destinationOf(DestinationScheme::File);
  d.path = std::string(path);
  return d;
}

// A length in inches as decimal digits, a point and at most three more ("0.25"), in thousandths
// of an inch; none for anything else, or past a few digits before the point.
std::optional<int> thousandths(std::string_view text) {
  const std::size_t point = std::min(text.find('.'), text.size());
  const std::string_view whole = text.substr(0, point);
  const std::string_view part = point < text.size() ? text.substr(point + 1) : std::string_view{};
  auto digits = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if ((whole.empty() && part.empty()) || whole.size() > 4 || part.size() > 3 || !digits(whole) ||
      !digits(part) || (point < text.size() && part.empty())) {
    return std::nullopt;
  }
  int value = 0;
  for (char c : whole) value = value * 10 + (c - '0');
  for (std::size_t i = 0; i < 3; ++i) value = value * 10 + (i < part.size() ? part[i] - '0' : 0);
  return value;
}

// "dpi=N" for a PNG, N from kPreviewMinDpi to kPreviewMaxDpi in decimal, "pins=9" or "pins=24"
// for the printer drawn and "top=INCHES" for where its top of form is on the sheet, joined by
// '&'; false, and why, for anything else.
bool readPreviewQuery(std::string_view query, PreviewFormat format, PrinterDestination& d,
                      std::string& why) {
  const std::string range =
      "from " + std::to_string(kPreviewMinDpi) + " to " + std::to_string(kPreviewMaxDpi);
  const std::string settings =
      "(a preview takes ?pins=9 or 24 and ?top=INCHES, a PNG ?dpi=N, N " + range + ")";
  if (query.empty()) {
    why = "nothing after '?' " + settings;
    return false;
  }
  while (!query.empty()) {
    const std::size_t amp = std::min(query.find('&'), query.size());
    const std::string_view item = query.substr(0, amp);
    query.remove_prefix(std::min(amp + 1, query.size()));
    if (item.starts_with("top=")) {
      if (d.topMils >= 0) {
        why = "top given twice";
        return false;
      }
      const std::optional<int> mils = thousandths(item.substr(4));
      if (!mils || *mils > 22000) {
        why = "top '" + std::string(item.substr(4)) +
              "' is not a length in inches from 0 to 22 (as 0.25)";
        return false;
      }
      d.topMils = *mils;
      continue;
    }
    if (item.starts_with("pins=")) {
      if (d.pins != 0) {
        why = "pins given twice";
        return false;
      }
      const std::string_view pins = item.substr(5);
      if (pins != "9" && pins != "24") {
        why = "pins '" + std::string(pins) + "' is not 9 or 24";
        return false;
      }
      d.pins = pins == "9" ? 9 : 24;
      continue;
    }
    if (!item.starts_with("dpi=")) {
      why = "'" + std::string(item) + "' is no setting of a preview " + settings;
      return false;
    }
    if (format != PreviewFormat::Png) {
      why = "dpi is for a PNG preview: a PDF has no resolution of its own";
      return false;
    }
    if (d.dpi != 0) {
      why = "dpi given twice";
      return false;
    }
    const std::string_view digits = item.substr(4);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      why = "dpi '" + std::string(digits) + "' is not a number";
      return false;
    }
    // Counted in digits first, not in a number that could wrap round.
    const std::string_view significant =
        digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    const int dpi =
        significant.size() > 3 ? kPreviewMaxDpi + 1 : std::atoi(std::string(significant).c_str());
    if (dpi < kPreviewMinDpi || dpi > kPreviewMaxDpi) {
      why = "dpi " + std::string(significant.empty() ? "0" : significant) + " is not " + range;
      return false;
    }
    d.dpi = dpi;
  }
  return true;
}

// A file whose ending names the format, with the settings of a query after it; the folder is
// looked at when the preview is opened. A name that itself ends as a format is the file's whole
// name, a '?' in it included, so that every file stays within reach.
std::optional<PrinterDestination> parsePreview(std::string_view setting, std::string& why) {
  if (setting.empty()) {
    why = "preview: names no file";
    return std::nullopt;
  }
  std::string_view path = setting;
  std::optional<std::string_view> query;
  if (const std::size_t mark = setting.rfind('?'); !previewFormatOf(setting) &&
                                                   mark != std::string_view::npos &&
                                                   previewFormatOf(setting.substr(0, mark))) {
    path = setting.substr(0, mark);
    query = setting.substr(mark + 1);
  }
  const std::optional<PreviewFormat> format = previewFormatOf(path);
  if (!format) {
    why = "a preview is a file named FILE.pdf or FILE.png";
    return std::nullopt;
  }
  PrinterDestination d = destinationOf(DestinationScheme::Preview);
  d.path = std::string(path);
  if (query && !readPreviewQuery(*query, *format, d, why)) return std::nullopt;
  return d;
}

}  // namespace

std::string lpt1DevicePath(const char* environmentValue, const char* buildDefault) {
  if (environmentValue != nullptr && *environmentValue != '\0') return environmentValue;
  return buildDefault;
}

namespace {

std::optional<NetworkPrinterAddress> parseNetworkPrinter(std::string_view setting,
                                                         std::string& why) {
  if (!setting.starts_with(kSocketScheme)) {
    why = "not socket://";
    return std::nullopt;
  }
  std::string_view rest = setting.substr(kSocketScheme.size());
  // Said before any part is quoted: what stands before an '@' is a password, as in ipp://.
  if (rest.find('@') != std::string_view::npos) {
    why = "a socket:// address takes no user or password";
    return std::nullopt;
  }
  NetworkPrinterAddress address;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      why = "no ']' after the IPv6 address";
      return std::nullopt;
    }
    address.host = std::string(rest.substr(1, close - 1));
    // Checked by character first: inet_pton would stop at a zero byte and pass what precedes it.
    const bool ipv6Chars = std::all_of(address.host.begin(), address.host.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
    in6_addr ignored{};
    if (!ipv6Chars || ::inet_pton(AF_INET6, address.host.c_str(), &ignored) != 1) {
      why = "'" + address.host + "' is not an IPv6 address";
      return std::nullopt;
    }
    address.numericHost = true;
    rest.remove_prefix(close + 1);
  } else {
    const std::size_t end = std::min(rest.find(':'), rest.size());
    address.host = std::string(rest.substr(0, end));
    if (address.host.empty()) {
      why = "no host";
      return std::nullopt;
    }
    if (address.host.size() > kMaxHostName) {
      why = "host name longer than " + std::to_string(kMaxHostName) + " characters";
      return std::nullopt;
    }
    if (!std::all_of(address.host.begin(), address.host.end(), isHostNameChar)) {
      why = "host '" + address.host + "' is not a host name or address";
      return std::nullopt;
    }
    rest.remove_prefix(end);
  }
  std::optional<std::string> port = parsePort(rest, kDefaultNetworkPrinterPort, why);
  if (!port) return std::nullopt;
  address.port = std::move(*port);
  return address;
}

}  // namespace

std::optional<DefaultQueueSetting> defaultQueueSetting() {
  for (const char* name : {"LPDEST", "PRINTER"}) {
    const char* value = ::getenv(name);
    if (value && *value && std::string_view(value) != "lp") return DefaultQueueSetting{name, value};
  }
  return std::nullopt;
}

std::optional<NetworkPrinterAddress> parseNetworkPrinter(std::string_view setting) {
  std::string why;
  return parseNetworkPrinter(setting, why);
}

DestinationReading readDestination(std::string_view setting) {
  DestinationReading reading;
  std::string& why = reading.error;
  auto read = [&](std::optional<PrinterDestination> d) {
    reading.destination = std::move(d);
    return reading;
  };
  if (setting.empty()) {
    why = "no destination";
    return reading;
  }
  // A zero byte would end the path or name early wherever it reaches the system.
  if (setting.find('\0') != std::string_view::npos) {
    why = "holds a zero byte";
    return reading;
  }
  if (setting.starts_with(kSocketScheme)) {
    std::optional<NetworkPrinterAddress> address = parseNetworkPrinter(setting, why);
    if (!address) return reading;
    PrinterDestination d = destinationOf(DestinationScheme::Socket);
    d.address = std::move(*address);
    return read(std::move(d));
  }
  if (setting.starts_with(kFileScheme))
    return read(parseFile(setting.substr(kFileScheme.size()), why));
  if (setting.starts_with(kPreviewScheme))
    return read(parsePreview(setting.substr(kPreviewScheme.size()), why));
  if (setting.starts_with(kCupsScheme))
    return read(parseCups(setting.substr(kCupsScheme.size()), why));
  if (setting.starts_with("ipp://") || setting.starts_with("ipps://")) {
    return read(parseIpp(setting, why));
  }
  // Another URI (usb://, lpd://, http://) is a destination this program cannot reach, not a path.
  if (hasUriScheme(setting)) {
    why = "unknown scheme '" + std::string(setting.substr(0, setting.find("://") + 3)) +
          "'; the printer is a device path, file:, socket://, cups:, ipp://, ipps:// or preview:";
    return reading;
  }
  PrinterDestination d = destinationOf(DestinationScheme::Device);
  d.path = std::string(setting);
  return read(std::move(d));
}

std::optional<PrinterDestination> parseDestination(std::string_view setting) {
  return readDestination(setting).destination;
}

std::optional<UriParts> splitUri(std::string_view address) {
  const std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  UriParts parts;
  parts.scheme = address.substr(0, scheme);
  std::string_view rest = address.substr(scheme + 3);
  // A path holding an '@' is taken for user information too: a less readable address, never a
  // password that shows or reaches the server.
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    parts.userInfo = rest.substr(0, at);
    rest.remove_prefix(at + 1);
  }
  const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
  parts.hostPort = rest.substr(0, end);
  parts.rest = rest.substr(end);
  return parts;
}

std::string withoutUserInfo(std::string_view address) {
  const std::optional<UriParts> parts = splitUri(address);
  if (!parts || !parts->userInfo) return std::string(address);
  return std::string(parts->scheme) + "://" + std::string(parts->hostPort) +
         std::string(parts->rest);
}

std::string percentDecoded(std::string_view text) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::string shownSetting(std::string_view setting) {
  const std::optional<UriParts> parts = splitUri(setting);
  if (!parts || !parts->userInfo) return std::string(setting);
  const std::size_t colon = parts->userInfo->find(':');
  if (colon == std::string_view::npos) return std::string(setting);
  return std::string(parts->scheme) + "://" + std::string(parts->userInfo->substr(0, colon)) +
         ":***@" + std::string(parts->hostPort) + std::string(parts->rest);
}

std::string shownDestination(std::string_view text) {
  std::string shown;
  std::size_t from = 0;
  for (;;) {
    const std::size_t scheme = text.find("://", from);
    if (scheme == std::string_view::npos) break;
    // The address starts at its scheme's first letter and runs to the next blank: a password
    // that holds a '?', '#', '/' or '@' is one address all the same (see splitUri).
    std::size_t start = scheme;
    while (start > from &&
           (std::isalnum(static_cast<unsigned char>(text[start - 1])) ||
            std::string_view("+-.").find(text[start - 1]) != std::string_view::npos)) {
      --start;
    }
    const std::size_t end = std::min(text.find_first_of(" \t\n", scheme), text.size());
    shown += text.substr(from, start - from);
    shown += shownSetting(text.substr(start, end - start));
    from = end;
  }
  shown += text.substr(from);
  return shown;
}

}  // namespace quill
