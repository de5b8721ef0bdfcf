// The PAPPL system of quillmnu-printer-app's server, safe by default: it listens on loopback and
// its domain socket only, keeps its state in a spool folder only its user can read, announces
// itself and its printers (DNS-SD) only when shared, and lets only its administrators change it
// (see admin_access.h), though everyone may print.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "printer_app/image_document.h"
#include "printer_app/job_requests.h"
#include "printer_app/result.h"

namespace quill::printer_app {

// The server's settings, from papplMainloop's -o options.
struct SystemSettings {
  std::string name = "quillmnu-printer-app";  // the program's base name
  int port = 8000;                            // server-port
  std::string listen = "localhost";           // listen-hostname: '*' or an address shares
  std::string spool;                          // spool-directory
  std::string output;  // output-directory: where output: and preview: devices write (SPOOL/output)
  std::string logFile = "-";  // log-file: '-' for standard error
  pappl_loglevel_t logLevel = PAPPL_LOGLEVEL_INFO;
  std::string authService = "login";  // auth-service: the PAM service of password logins
  std::string adminGroup;             // admin-group
  ImageLimits images;                 // max-image-width, max-image-height, max-image-pixels
  std::uint64_t maxJobSize = kDefaultMaxJobSize;  // max-job-size: a document's bytes
  bool sharing() const { return listen != "localhost" && listen != "127.0.0.1" && listen != "::1"; }
};

// The settings the options give, or why they cannot be used.
Result<SystemSettings> readSystemSettings(std::string_view baseName, int numOptions,
                                          cups_option_t* options);

// The spool folder of a user that names none: /var/lib/NAME for root (the systemd unit's state
// folder), else $XDG_STATE_HOME/NAME (~/.local/state/NAME).
std::string defaultSpool(std::string_view name, bool root, const char* xdgStateHome,
                         const char* home);

// What the program gives papplMainloop's system callback.
struct ProgramRun {
  std::string baseName;  // the program's, which names the system, its state and its socket
  bool server = false;   // the server sub-command; the listing of drivers is the other caller
  std::string subCommand;
  std::optional<std::string> printer;     // -d
  bool otherServer = false;               // -u: a server other than this user's own
  std::optional<std::string> printerUri;  // -u
  std::string socketFile;  // the server's domain socket, for the sub-commands that reach one
};

// Reads the command line as papplMainloop will and readies what it needs first: the private
// folder of the domain socket (socket_folder.h), for the server and for the sub-commands that
// look for it. False, with why on standard error, when it cannot be.
bool prepareRun(int argc, char* argv[], ProgramRun& run);

// papplMainloop's system callback; `data` is a ProgramRun. The server's system listens, makes
// its folders and loads its state, or fails at start saying why (a port taken, a folder of
// another user's); the listing's does none of it.
pappl_system_t* createSystem(int numOptions, cups_option_t* options, void* data);

// After papplMainloop: PAPPL 1.3's shutdown sub-command returns once the server has been asked,
// while the server runs on. Waits until the server no longer answers on its socket, up to
// `timeoutMs`; false, with why on standard error, when it still does.
bool awaitServerEnd(const ProgramRun& run, int timeoutMs);

}  // namespace quill::printer_app
