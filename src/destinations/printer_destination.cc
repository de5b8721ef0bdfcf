#include "destinations/printer_destination.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

namespace quill {
namespace {

constexpr std::string_view kSocketScheme = "socket://";
constexpr std::string_view kFileScheme = "file:";
constexpr std::string_view kCupsScheme = "cups:";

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

// Printable, no blank, none of the characters CUPS keeps out of queue names, which also keeps
// anything that quotes or separates out of what reaches the scheduler.
bool isQueueName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxQueueName &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return c > ' ' && c < 127 && c != '/' && c != '#' && c != '\\' && c != '\'' && c != '"';
         });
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

std::optional<PrinterDestination> parseCups(std::string_view value) {
  PrinterDestination d = destinationOf(DestinationScheme::Cups);
  if (value.empty()) return d;
  const std::size_t slash = value.find('/');
  d.queue = std::string(value.substr(0, slash));
  if (!isQueueName(d.queue)) return std::nullopt;
  if (slash != std::string_view::npos) {
    d.instance = std::string(value.substr(slash + 1));
    if (!isQueueName(d.instance)) return std::nullopt;
  }
  return d;
}

// The URI is handed to libcups, which takes it apart; here only what no URI can hold is kept
// out: blanks, controls, non-ASCII and a missing host.
std::optional<PrinterDestination> parseIpp(std::string_view setting) {
  const std::size_t hostStart = setting.find("://") + 3;
  if (setting.size() > kMaxUri || hostStart >= setting.size() || setting[hostStart] == '/') {
    return std::nullopt;
  }
  if (!std::all_of(setting.begin(), setting.end(), [](char c) { return c > ' ' && c < 127; })) {
    return std::nullopt;
  }
  PrinterDestination d = destinationOf(DestinationScheme::Ipp);
  d.uri = std::string(setting);
  return d;
}

std::optional<PrinterDestination> parseFile(std::string_view path) {
  // "file:///abs" is the URI form of "file:/abs"; a host after "//" names another machine.
  if (path.starts_with("//")) {
    if (!path.starts_with("///")) return std::nullopt;
    path.remove_prefix(2);
  }
  if (path.empty()) return std::nullopt;
  PrinterDestination d = destinationOf(DestinationScheme::File);
  d.path = std::string(path);
  return d;
}

}  // namespace

std::string lpt1DevicePath(const char* environmentValue, const char* buildDefault) {
  if (environmentValue != nullptr && *environmentValue != '\0') return environmentValue;
  return buildDefault;
}

std::optional<NetworkPrinterAddress> parseNetworkPrinter(std::string_view setting) {
  if (!setting.starts_with(kSocketScheme)) return std::nullopt;
  std::string_view rest = setting.substr(kSocketScheme.size());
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

std::optional<PrinterDestination> parseDestination(std::string_view setting) {
  // A zero byte would end the path or name early wherever it reaches the system.
  if (setting.empty() || setting.find('\0') != std::string_view::npos) return std::nullopt;
  if (setting.starts_with(kSocketScheme)) {
    std::optional<NetworkPrinterAddress> address = parseNetworkPrinter(setting);
    if (!address) return std::nullopt;
    PrinterDestination d = destinationOf(DestinationScheme::Socket);
    d.address = std::move(*address);
    return d;
  }
  if (setting.starts_with(kFileScheme)) return parseFile(setting.substr(kFileScheme.size()));
  if (setting.starts_with(kCupsScheme)) return parseCups(setting.substr(kCupsScheme.size()));
  if (setting.starts_with("ipp://") || setting.starts_with("ipps://")) return parseIpp(setting);
  // Another URI (usb://, lpd://, http://) is a destination this program cannot reach, not a path.
  if (hasUriScheme(setting)) return std::nullopt;
  PrinterDestination d = destinationOf(DestinationScheme::Device);
  d.path = std::string(setting);
  return d;
}

}  // namespace quill
