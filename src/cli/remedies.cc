/*
 * Turns a printer failure into a short piece of advice and appends it to the error line. The
 * destination setting is parsed first, and its scheme decides how the fault is read, because the
 * same errno calls for different advice on a device, a FIFO or a preview. Within a scheme the
 * choice falls on the fault's cause, its errno or both. An empty string means there is no advice,
 * and the line then stays as it was.
 */
#include "cli/remedies.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "destinations/printer_destination.h"
#include "platform/printable.h"
#include "printer/printer_channel.h"

namespace quill {
namespace {

// The name found points into the local buffer, so it is turned into a string before returning.
// When the lookup fails, "$USER" stands in, which the user's shell fills in when the command is
// pasted.
std::string userName() {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
    return printable(found->pw_name);
  }
  return "$USER";
}

// A group without an entry, or one whose entry does not fit the buffer, is shown by its number.
std::string groupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  char buffer[4096];
  if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
    return printable(found->gr_name);
  }
  return std::to_string(gid);
}

std::string deviceRemedy(const std::string& path, const PrinterFault& fault) {
  // The cause is tested before errno, so this advice is given whatever error number came with it.
  if (fault.cause == FaultCause::NotADevice) return "name a file as file:" + printable(path);
  switch (fault.error) {
    case ENOENT:
    case ENOTDIR:
      return "name one with --device or QUILLMNU_LPT1; quillmnu --list-printers shows those "
             "found";
    case EACCES:
    case EPERM: {
      // The mode is read afresh from the path: 0660 leads to the advice to join the group, while
      // 0600 or a failed stat gives none.
      struct stat info {};
      // Without group write there is no group to join.
      if (::stat(path.c_str(), &info) != 0 || !(info.st_mode & S_IWGRP)) return {};
      const std::string group = groupName(info.st_gid);
      return "the device belongs to group " + group + ": join it (sudo usermod -aG " + group + " " +
             userName() + ") and log in again";
    }
    case EBUSY:
      // lp and usblp take one user at a time; a serial line is held exclusive while it sends.
      return "for a USB printer this is often the CUPS usb backend: print through its queue, "
             "cups:QUEUE";
    default:
      return {};
  }
}

// What gets a preview going when its module cannot be had, by why not (see loadPreviewModule).
std::string previewRemedy(int error) {
  // The values are errno codes carried in the fault; one not listed here gives no advice.
  switch (error) {
    case ENOSYS:
      return "build quillmnu again with libcairo2-dev installed";
    case ENOENT:
    case EINVAL:
      return "install quillmnu whole, or build its quillmnu-preview target beside the program";
    case ELIBACC:
      return "the preview needs cairo and fontconfig: sudo apt-get install libcairo2 "
             "libfontconfig1";
    default:
      return {};
  }
}

}  // namespace

// A setting that does not parse gives no advice, since without a scheme the fault cannot be
// interpreted.
std::string remedyFor(const std::string& setting, const PrinterFailure& failure) {
  const std::optional<PrinterDestination> destination = parseDestination(setting);
  if (!destination) return {};
  const PrinterFault& fault = failure.fault;
  switch (destination->scheme) {
    case DestinationScheme::Device:
      return deviceRemedy(destination->path, fault);
    case DestinationScheme::File:
      // A FIFO opened for writing without a reader refuses at once (ENXIO).
      if (fault.error == ENXIO) return "nothing reads the FIFO: start its reader first";
      return {};
    case DestinationScheme::Cups:
    case DestinationScheme::Ipp:
      switch (fault.cause) {
        case FaultCause::NoLibrary:
          return "libcups is not installed: sudo apt-get install libcups2";
        case FaultCause::NoSuchQueue:
          // The listing is suggested for a cups: destination only; an IPP one gets an empty
          // string.
          return destination->scheme == DestinationScheme::Cups
                     ? "quillmnu --list-printers shows the queues there are"
                     : "";
        case FaultCause::QueueStopped:
          if (destination->scheme == DestinationScheme::Cups) {
            // A setting without a queue name gets the placeholder QUEUE, so the command still
            // shows where the name belongs.
            const std::string queue = destination->queue.empty() ? "QUEUE" : destination->queue;
            return "start the queue with cupsenable " + queue +
                   " (as its administrator), or ask whoever looks after it";
          }
          return "ask whoever looks after the printer to start its queue";
        case FaultCause::NotADevice:
        case FaultCause::Other:
          return {};
      }
      return {};
    case DestinationScheme::Preview:
      return fault.cause == FaultCause::NoLibrary ? previewRemedy(fault.error) : "";
    case DestinationScheme::Socket:
      return {};
  }
  return {};
}

// Joins with "; ", so "LINE" becomes "LINE; nothing reads the FIFO: start its reader first". A
// line that already contains the advice comes back unchanged, so applying this twice does not
// repeat it.
std::string withRemedy(const std::string& line, const std::string& setting,
                       const PrinterFailure& failure) {
  const std::string remedy = remedyFor(setting, failure);
  if (remedy.empty() || line.find(remedy) != std::string::npos) return line;
  return line + "; " + remedy;
}

}  // namespace quill
