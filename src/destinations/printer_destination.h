// The one setting that names where LPT1's bytes go, read into the destination it names. Every
// kind of value is only ever opened or connected to: never run, expanded or looked up as a
// pattern.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quill {

// The setting that stands for LPT1: the environment's value when set and not empty, else the
// build's default. The value is used as it is, never expanded.
std::string lpt1DevicePath(const char* environmentValue, const char* buildDefault);

// Where a network printer listens: HOST is a name or an IPv4 address, or an IPv6 address in
// brackets; PORT is 1 to 65535.
struct NetworkPrinterAddress {
  std::string host;          // without the brackets of an IPv6 address
  std::string port;          // decimal, without leading zeros
  bool numericHost = false;  // an IPv6 address, given in brackets: never looked up as a name
  bool operator==(const NetworkPrinterAddress&) const = default;
};

inline constexpr int kDefaultNetworkPrinterPort = 9100;

enum class DestinationScheme {
  Device,   // a path: a character device, opened as the printer port
  File,     // "file:PATH": a regular file the bytes are appended to, or a FIFO
  Socket,   // "socket://HOST[:PORT]": a raw TCP printer, one connection per command
  Cups,     // "cups:" or "cups:QUEUE[/INSTANCE]": a CUPS queue, one raw job per command
  Ipp,      // "ipp://..." or "ipps://...": an IPP printer or remote queue by its URI
  Preview,  // "preview:FILE.pdf[?pins=9&top=IN]" or "preview:FILE.png[?dpi=N&pins=9&top=IN]":
            // the pages drawn into a file
};

struct PrinterDestination {
  DestinationScheme scheme = DestinationScheme::Device;
  std::string path;               // Device, File, Preview
  NetworkPrinterAddress address;  // Socket
  std::string queue;              // Cups: empty for the default destination
  std::string instance;           // Cups: the queue's instance, if any
  std::string uri;                // Ipp
  int dpi = 0;                    // Preview, PNG: the dots per inch asked for; 0, the default
  int pins = 0;                   // Preview: the printer drawn, 9 or 24 pins; 0, the default (24)
  int topMils = -1;  // Preview: the sheet's top edge to the top of form, in 1/1000 in; -1, 0
  bool operator==(const PrinterDestination&) const = default;
};

// The destination a setting names, or, when it can name none (a known scheme with a value that
// is not of its form, another "scheme://", an empty path), why: "port 70000 is not from 1 to
// 65535". The reason quotes the setting's own text: shown, it is to be made printable.
struct DestinationReading {
  std::optional<PrinterDestination> destination;
  std::string error;
};
DestinationReading readDestination(std::string_view setting);
// The same, without the reason.
std::optional<PrinterDestination> parseDestination(std::string_view setting);

// The parts of a "scheme://[user[:password]@]host[:port][/path][?query][#fragment]" address.
// The user information ends at the address's last '@', so that a '/', '?', '#' or '@' that a
// password holds unencoded never splits it (an '@' of a path is written %40).
struct UriParts {
  std::string_view scheme;                   // without "://"
  std::optional<std::string_view> userInfo;  // "user[:password]", as written
  std::string_view hostPort;                 // "host:631", "[::1]:631"; empty when none
  std::string_view rest;                     // "/printers/q?x#y", or empty
};
// Nothing when the text is not of the form "scheme://...".
std::optional<UriParts> splitUri(std::string_view address);
// The address without its user information.
std::string withoutUserInfo(std::string_view address);
// The text with each %XX of it the byte it stands for, as a URI's user information is decoded.
std::string percentDecoded(std::string_view text);

// The setting, or any text that may quote it, as it may be shown or logged: the password of
// every "scheme://user:password@host" in it written "***". An address runs to the next blank.
// Control characters are left for printable().
std::string shownDestination(std::string_view text);
// The same for a whole setting, which is one address however it is spelt: everything from the
// first ':' after "://" to the last '@' is masked, so that a password holding a blank, a '?'
// or a '#' never shows either.
std::string shownSetting(std::string_view setting);

// What names the queue that "cups:" reaches when the setting names none, as every CUPS client
// finds it: LPDEST, else PRINTER unless it is the traditional "lp" ("epson/draft": a queue and
// an instance). Nothing when neither does; the scheduler's default is used then.
struct DefaultQueueSetting {
  const char* variable;  // "LPDEST" or "PRINTER"
  std::string value;
};
std::optional<DefaultQueueSetting> defaultQueueSetting();

// The address of a "socket://HOST[:PORT]" setting; nothing when it is not exactly of that form.
std::optional<NetworkPrinterAddress> parseNetworkPrinter(std::string_view setting);

}  // namespace quill
