#include "printer_app/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quill::printer_app {

Status makePrivateFolder(int fd, const std::string& named) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed(named + ": " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return failed(named + " is not a folder");
  if (info.st_uid != ::geteuid()) return failed(named + " belongs to another user");
  // On the descriptor, so that what is made private is what was checked.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    return failed("cannot make " + named + " private: " + std::strerror(errno));
  }
  return {};
}

}  // namespace quill::printer_app
