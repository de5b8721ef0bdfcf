/*
 * Chooses a folder that others cannot enter for the domain socket, names the socket file in it,
 * and asks which process answers on such a file. privateSocketFolder yields the SocketFolder that
 * socketFile builds its path from; serverOnSocket takes a path of that kind.
 */
#include "printer_app/socket_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quill::printer_app {
namespace {

// Entered by its owner, the user, and perhaps its group (lp for the system service), never by
// others; a symbolic link is not followed.
bool isPrivate(const std::string& path, uid_t uid) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
         (info.st_mode & S_IRWXO) == 0;
}

}  // namespace

Result<SocketFolder> privateSocketFolder(std::string_view baseName, uid_t uid, const char* tmpdir,
                                         const char* snapCommon) {
  SocketFolder folder;
  std::string base;
  if (uid == 0) {
    folder.variable = "SNAP_COMMON";
    // An empty SNAP_COMMON counts as unset and gives /run.
    base = snapCommon && *snapCommon ? snapCommon : "/run";
  } else {
    folder.variable = "TMPDIR";
    // An empty or unwritable TMPDIR fails access and gives /tmp.
    base = tmpdir && ::access(tmpdir, W_OK) == 0 ? tmpdir : "/tmp";
  }
  if (isPrivate(base, uid)) {
    folder.path = base;
    return folder;
  }
  folder.path = base + "/" + std::string(baseName) + "-" + std::to_string(uid);
  const std::string named = "the folder of the domain socket (from " + folder.variable + "): ";
  // A folder already there is no error, since a second call finds the one the first made; the
  // check below decides whether it will do.
  if (::mkdir(folder.path.c_str(), 0700) != 0 && errno != EEXIST) {
    return failed(named + "cannot make " + folder.path + ": " + std::strerror(errno));
  }
  if (!isPrivate(folder.path, uid)) {
    return failed(named + folder.path + " is not a folder of this user's that others cannot enter");
  }
  return folder;
}

std::string socketFile(const SocketFolder& folder, std::string_view baseName, uid_t uid) {
  return folder.path + "/" + std::string(baseName) + (uid == 0 ? "" : std::to_string(uid)) +
         ".sock";
}

std::optional<pid_t> serverOnSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero: with Linux's 108 bytes, 107 characters fit and 108
  // do not.
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<pid_t> server;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The connection alone shows that a server answers, so unreadable credentials give 0, not
    // nothing.
    server = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
  }
  ::close(fd);
  return server;
}

}  // namespace quill::printer_app
