#include "cli/remedies.h"

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "destinations/printer_destination.h"
#include "platform/printable.h"

namespace quill {
namespace {

std::string userName() {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
    return printable(found->pw_name);
  }
  return "$USER";
}

std::string groupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  char buffer[4096];
  if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
    return printable(found->gr_name);
  }
  return std::to_string(gid);
}

std::string deviceRemedy(const std::string& path, const std::string& reason) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return {};
    return "name one with --device or QUILLMNU_LPT1; quillmnu --list-printers shows those found";
  }
  if (S_ISREG(info.st_mode)) return "name a file as file:" + printable(path);
  if (!S_ISCHR(info.st_mode)) return {};
  if (::access(path.c_str(), W_OK) != 0) {
    if (errno != EACCES && errno != EPERM) return {};
    // Without group write there is no group to join.
    if (!(info.st_mode & S_IWGRP)) return {};
    const std::string group = groupName(info.st_gid);
    return "the device belongs to group " + group + ": join it (sudo usermod -aG " + group + " " +
           userName() + ") and log in again";
  }
  // lp and usblp take one user at a time, and refuse the next opening with EBUSY.
  if (reason != std::strerror(EBUSY)) return {};
  return "another program has the device open (for a USB printer often the CUPS usb backend: "
         "print through its queue, cups:QUEUE)";
}

// Whether libcups can be loaded at all: the remedy for a CUPS destination without it.
bool cupsInstalled() {
  void* handle = ::dlopen("libcups.so.2", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) handle = ::dlopen("libcups.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

// What gets a preview going when its module cannot be had.
std::string previewRemedy(const std::string& reason) {
  if (reason.find("libcairo2-dev was missing") != std::string::npos) {
    return "build quillmnu again with libcairo2-dev installed";
  }
  if (reason.find("is not installed") != std::string::npos) {
    return "install quillmnu whole, or build its quillmnu-preview target beside the program";
  }
  if (reason.find("cannot open shared object file") != std::string::npos) {
    return "the preview needs cairo and fontconfig: sudo apt-get install libcairo2 libfontconfig1";
  }
  return {};
}

}  // namespace

std::string remedyFor(const std::string& setting, const std::string& reason) {
  const std::optional<PrinterDestination> destination = parseDestination(setting);
  if (!destination) return {};
  switch (destination->scheme) {
    case DestinationScheme::Device:
      return deviceRemedy(destination->path, reason);
    case DestinationScheme::Cups:
    case DestinationScheme::Ipp:
      if (!cupsInstalled()) return "libcups is not installed: sudo apt-get install libcups2";
      return {};
    case DestinationScheme::Preview:
      return previewRemedy(reason);
    case DestinationScheme::File:
    case DestinationScheme::Socket:
      return {};
  }
  return {};
}

std::string withRemedy(const std::string& line, const std::string& setting,
                       const std::string& reason) {
  const std::string remedy = remedyFor(setting, reason);
  if (remedy.empty() || line.find(remedy) != std::string::npos) return line;
  return line + "; " + remedy;
}

}  // namespace quill
