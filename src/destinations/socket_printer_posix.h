// A network printer that takes raw bytes on a TCP stream ("socket://HOST[:PORT]", the port 9100
// of most network printers), one connection per command: such a printer serves one connection
// at a time, so a connection held between commands would keep every other user's jobs out.
#pragma once

#include "destinations/printer_backend.h"
#include "destinations/printer_destination.h"
#include "destinations/waits_posix.h"

namespace quill {

// Looks the host up and connects, all within timeoutMs: a look-up still unanswered then, or a
// printer that does not take the connection in time, is not ready; one that refuses it is
// unavailable; a stop of the program ends both at once.
BackendOpening openSocketPrinter(const NetworkPrinterAddress& address, int timeoutMs,
                                 HostLookup lookup = ::getaddrinfo);

// Whether the printer takes a connection now, and at which address; the connection is closed
// again with nothing sent.
DestinationCheck checkSocketPrinter(const NetworkPrinterAddress& address, int timeoutMs,
                                    HostLookup lookup = ::getaddrinfo);

}  // namespace quill
