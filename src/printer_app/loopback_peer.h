// Who is at the other end of a loopback connection. A loopback TCP connection's other end is a
// socket of this machine's own kernel, and the kernel's socket table (NETLINK_SOCK_DIAG, what
// ss -e shows) names the user whose process made it, as SO_PEERCRED does for a domain socket.
#pragma once

#include <sys/types.h>

#include <optional>

namespace quill::printer_app {

// The user who owns the other end of the connected TCP socket `fd`; nothing when the peer is
// not on a loopback address or the kernel does not say.
std::optional<uid_t> loopbackPeerUser(int fd);

}  // namespace quill::printer_app
