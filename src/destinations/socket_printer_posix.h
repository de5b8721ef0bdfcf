// A network printer that takes raw bytes on a TCP stream ("socket://HOST[:PORT]", the port 9100
// of most network printers), one connection per command: such a printer serves one connection
// at a time, so a connection held between commands would keep every other user's jobs out.
#pragma once

#include <netdb.h>

#include "destinations/printer_backend.h"
#include "destinations/printer_destination.h"

namespace quill {

// getaddrinfo's shape; a test puts a resolver that never answers in its place.
using HostLookup = int (*)(const char* host, const char* port, const addrinfo* hints,
                           addrinfo** result);

// Looks the host up and connects, all within timeoutMs: a look-up still unanswered then reports
// not ready, a printer that refuses or does not take the connection in time is unavailable.
BackendOpening openSocketPrinter(const NetworkPrinterAddress& address, int timeoutMs,
                                 HostLookup lookup = ::getaddrinfo);

// Whether the printer takes a connection now, and at which address; the connection is closed
// again with nothing sent.
DestinationCheck checkSocketPrinter(const NetworkPrinterAddress& address, int timeoutMs,
                                    HostLookup lookup = ::getaddrinfo);

}  // namespace quill
