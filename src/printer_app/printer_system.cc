#include "printer_app/printer_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "printer_app/device_schemes.h"
#include "printer_app/escp_driver.h"
#include "printer_app/job_printing.h"

namespace quill::printer_app {
namespace {

const char* option(const char* name, int numOptions, cups_option_t* options) {
  return cupsGetOption(name, numOptions, options);
}

// Makes the folder and every folder above it that is missing; the last is made private.
bool makeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string above = path.substr(0, slash);
    if (::mkdir(above.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The spool holds every job's document, whoever sent it: no one but the server's user may read
// it. A folder of ours that others could read is made private; one of another user is refused.
std::string makePrivate(const std::string& spool) {
  if (!makeFolders(spool))
    return "cannot make the spool folder " + spool + ": " + std::strerror(errno);
  struct stat info {};
  if (::stat(spool.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return "the spool folder " + spool + " is not a folder";
  }
  if (info.st_uid != ::geteuid()) {
    return "the spool folder " + spool + " belongs to another user";
  }
  if ((info.st_mode & 077) != 0 && ::chmod(spool.c_str(), 0700) != 0) {
    return "cannot make the spool folder " + spool + " private: " + std::strerror(errno);
  }
  return {};
}

}  // namespace

std::string defaultSpool(std::string_view name, bool root, const char* xdgStateHome,
                         const char* home) {
  if (root) return "/var/lib/" + std::string(name);
  if (xdgStateHome && *xdgStateHome == '/')
    return std::string(xdgStateHome) + "/" + std::string(name);
  return std::string(home && *home ? home : "/tmp") + "/.local/state/" + std::string(name);
}

SettingsReading readSystemSettings(std::string_view baseName, int numOptions,
                                   cups_option_t* options) {
  SettingsReading reading;
  SystemSettings& s = reading.settings;
  s.name = baseName;
  if (const char* port = option("server-port", numOptions, options)) {
    const std::string_view text = port;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
      reading.error = "server-port '" + std::string(text) + "' is not from 1 to 65535";
      return reading;
    }
    s.port = value;
  }
  if (const char* listen = option("listen-hostname", numOptions, options)) s.listen = listen;
  if (s.listen.empty()) {
    reading.error = "listen-hostname is empty";
    return reading;
  }
  if (const char* spool = option("spool-directory", numOptions, options)) s.spool = spool;
  if (s.spool.empty()) {
    s.spool = defaultSpool(baseName, ::geteuid() == 0, std::getenv("XDG_STATE_HOME"),
                           std::getenv("HOME"));
  }
  if (s.spool.front() != '/') {
    reading.error = "spool-directory '" + s.spool + "' is not an absolute path";
    return reading;
  }
  if (const char* output = option("output-directory", numOptions, options)) s.output = output;
  if (s.output.empty()) s.output = s.spool + "/output";
  if (s.output.front() != '/') {
    reading.error = "output-directory '" + s.output + "' is not an absolute path";
    return reading;
  }
  if (const char* log = option("log-file", numOptions, options)) s.logFile = log;
  if (const char* level = option("log-level", numOptions, options)) {
    const std::string_view l = level;
    if (l == "fatal")
      s.logLevel = PAPPL_LOGLEVEL_FATAL;
    else if (l == "error")
      s.logLevel = PAPPL_LOGLEVEL_ERROR;
    else if (l == "warn")
      s.logLevel = PAPPL_LOGLEVEL_WARN;
    else if (l == "info")
      s.logLevel = PAPPL_LOGLEVEL_INFO;
    else if (l == "debug")
      s.logLevel = PAPPL_LOGLEVEL_DEBUG;
    else {
      reading.error = "log-level '" + std::string(l) + "' is not fatal, error, warn, info or debug";
      return reading;
    }
  }
  if (const char* service = option("auth-service", numOptions, options)) s.authService = service;
  if (const char* group = option("admin-group", numOptions, options)) s.adminGroup = group;
  return reading;
}

pappl_system_t* createSystem(int numOptions, cups_option_t* options, void* data) {
  const char* baseName = static_cast<const char*>(data);
  const SettingsReading reading = readSystemSettings(baseName, numOptions, options);
  if (!reading.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", baseName, reading.error.c_str());
    return nullptr;
  }
  const SystemSettings& s = reading.settings;
  if (const std::string error = makePrivate(s.spool); !error.empty()) {
    std::fprintf(stderr, "%s: %s\n", baseName, error.c_str());
    return nullptr;
  }

  if (!makeFolders(s.output)) {
    std::fprintf(stderr, "%s: cannot make the output folder %s: %s\n", baseName, s.output.c_str(),
                 std::strerror(errno));
    return nullptr;
  }
  setOutputFolder(s.output);

  pappl_soptions_t systemOptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                   PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY;
  // Shared, the administrative pages are reachable from the network, behind PAM, and TLS keeps
  // passwords off the wire. On loopback alone nothing leaves the machine.
  systemOptions |= s.sharing() ? PAPPL_SOPTIONS_WEB_REMOTE : PAPPL_SOPTIONS_NO_TLS;
  pappl_system_t* system = papplSystemCreate(systemOptions, s.name.c_str(), s.port,
                                             s.sharing() ? "_print,_universal" : nullptr,
                                             s.spool.c_str(), s.logFile.c_str(), s.logLevel,
                                             s.sharing() ? s.authService.c_str() : nullptr, false);
  if (!system) return nullptr;
  // Not shared, the server is reached from this machine only: loopback and its domain socket.
  if (!papplSystemAddListeners(system, s.listen.c_str())) {
    std::fprintf(stderr, "%s: cannot listen on %s port %d\n", baseName, s.listen.c_str(), s.port);
    papplSystemDelete(system);
    return nullptr;
  }
  // papplMainloop adds the domain socket its sub-commands talk to.
  if (!s.sharing()) {
    papplSystemSetHostName(system, "localhost");
    papplSystemSetDNSSDName(system, nullptr);
  }
  if (!s.adminGroup.empty()) papplSystemSetAdminGroup(system, s.adminGroup.c_str());

  const std::span<pappl_pr_driver_t> drivers = escpDrivers();
  papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), drivers.data(),
                               escpAutoAdd, addRibbon, escpDriverCallback, data);
  papplSystemAddMIMEFilter(system, "text/plain", kRawFormat, printTextDocument, nullptr);
  papplSystemAddMIMEFilter(system, "application/octet-stream", kRawFormat, printUntypedDocument,
                           nullptr);
  papplSystemSetFooterHTML(system, "quillmnu-printer-app");

  // Printers, their defaults and the next job's number survive a restart in the spool folder.
  static std::string state;
  state = s.spool + "/" + s.name + ".state";
  papplSystemLoadState(system, state.c_str());
  papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                             state.data());
  return system;
}

}  // namespace quill::printer_app
