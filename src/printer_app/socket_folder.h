// The folder of the server's domain socket. PAPPL 1.3 puts a user's server's socket in its
// temporary folder (TMPDIR when writable, else /tmp) and root's in SNAP_COMMON (else /run), open
// to every local user, and grants whoever connects there every administrative request. The
// folder is therefore one that only the user (and the folder's group) can enter: the one PAPPL
// would take when it is so, else a folder of the user's own inside it, which the server and
// its sub-commands all find the same way.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "printer_app/result.h"

namespace quill::printer_app {

struct SocketFolder {
  std::string variable;  // what PAPPL reads it from: TMPDIR, or SNAP_COMMON for root
  std::string path;
};

// Picks the folder, making the user's own one (0700) when it is needed, or says why there is
// none (a folder of someone else's, or one open to all); `tmpdir` and `snapCommon` are the
// variables' values, or nullptr when unset.
Result<SocketFolder> privateSocketFolder(std::string_view baseName, uid_t uid, const char* tmpdir,
                                         const char* snapCommon);

// The domain socket of the server named `baseName` in that folder, as PAPPL 1.3 names it: a
// user's server's BASEuid.sock, root's BASE.sock.
std::string socketFile(const SocketFolder& folder, std::string_view baseName, uid_t uid);

// The process of a server that answers on the domain socket, or nothing when none does (no
// socket, or one left by a server that ended without removing it). PAPPL 1.3 takes the socket
// over from a server that still answers, silently, so that the first one is cut off from its
// sub-commands. The peer's process is 0 where the kernel does not say.
std::optional<pid_t> serverOnSocket(const std::string& path);

}  // namespace quill::printer_app
