// What a device URI of this application's own schemes names, read without opening anything:
// the kernel's printer devices ("lp:/dev/usb/lp0", "lp:/dev/lp0"), serial lines with their
// speed and flow control ("serial:/dev/ttyS0?baud=9600&flow=rtscts"), network printers
// ("socket://HOST[:PORT]"), files of the server's output folder ("output:NAME", or as a file
// URI, "file:///OUTPUT-FOLDER/NAME"), the output folder itself, a file there for each job
// ("file:///OUTPUT-FOLDER/"), and preview folders there ("preview:NAME"). Pure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "destinations/printer_destination.h"
#include "printer_app/result.h"

namespace quill::printer_app {

enum class DeviceKind { Lp, Serial, Socket, File, Folder, Preview };

// How a serial line paces the bytes: left as the line is, no pacing, XON/XOFF from the printer,
// or RTS/CTS.
enum class FlowControl { AsFound, None, XonXoff, RtsCts };

struct DeviceTarget {
  DeviceKind kind = DeviceKind::Socket;
  std::string uri;
  std::string path;  // the device (lp, serial), the file, the folder (folder, preview)
  int baud = 9600;   // serial
  FlowControl flow = FlowControl::AsFound;
  NetworkPrinterAddress address = {};  // socket
  bool operator==(const DeviceTarget&) const = default;
};

// Whether the URI's scheme is one of this application's (lp, serial, socket, output, file,
// preview); any other (usb) is PAPPL's own.
bool isOwnScheme(std::string_view uri);

// The target of a URI of our schemes, or why it names none. `outputFolder` is the absolute path
// of the folder that output:, file: and preview: devices write in; a name there is one name,
// never a path nor a hidden file, so that no URI reaches any other file of the server's user.
Result<DeviceTarget> readDeviceTarget(std::string_view uri, std::string_view outputFolder);

// Whether `add` would make a printer of `uri` that can never print, and why, said before the
// server is asked (its own answers name the driver, or a URI attribute, for all of these): a scheme
// that neither this application nor PAPPL has (`known`: PAPPL's answer), a malformed URI of ours,
// or a device that is not there (`exists`, asked of lp: and serial: paths; nullptr when the server
// is on another machine). file: paths are the server's to judge: only it knows its output folder.
Status addedDeviceProblem(std::string_view uri, bool known,
                          const std::function<bool(const std::string&)>& exists);

}  // namespace quill::printer_app
