#include "printer_app/printer_system.h"

#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/printable.h"
#include "printer_app/admin_access.h"
#include "printer_app/device_schemes.h"
#include "printer_app/device_target.h"
#include "printer_app/escp_driver.h"
#include "printer_app/job_ledger.h"
#include "printer_app/job_printing.h"
#include "printer_app/job_requests.h"
#include "printer_app/mainloop_command.h"
#include "printer_app/pappl_faults.h"
#include "printer_app/pdf_job.h"
#include "printer_app/socket_folder.h"
#include "printer_app/stderr_cap.h"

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
Status makePrivate(const std::string& spool) {
  if (!makeFolders(spool))
    return failed("cannot make the spool folder " + spool + ": " + std::strerror(errno));
  struct stat info {};
  if (::stat(spool.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return failed("the spool folder " + spool + " is not a folder");
  }
  if (info.st_uid != ::geteuid()) {
    return failed("the spool folder " + spool + " belongs to another user");
  }
  if ((info.st_mode & 077) != 0 && ::chmod(spool.c_str(), 0700) != 0) {
    return failed("cannot make the spool folder " + spool + " private: " + std::strerror(errno));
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

Result<SystemSettings> readSystemSettings(std::string_view baseName, int numOptions,
                                          cups_option_t* options) {
  SystemSettings s;
  s.name = baseName;
  if (const char* port = option("server-port", numOptions, options)) {
    const std::string_view text = port;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
      return failed("server-port '" + std::string(text) + "' is not from 1 to 65535");
    }
    s.port = value;
  }
  if (const char* listen = option("listen-hostname", numOptions, options)) s.listen = listen;
  if (s.listen.empty()) {
    return failed("listen-hostname is empty");
  }
  if (const char* spool = option("spool-directory", numOptions, options)) s.spool = spool;
  if (s.spool.empty()) {
    s.spool = defaultSpool(baseName, ::geteuid() == 0, std::getenv("XDG_STATE_HOME"),
                           std::getenv("HOME"));
  }
  if (s.spool.front() != '/') {
    return failed("spool-directory '" + s.spool + "' is not an absolute path");
  }
  if (const char* output = option("output-directory", numOptions, options)) s.output = output;
  if (s.output.empty()) s.output = s.spool + "/output";
  if (s.output.front() != '/') {
    return failed("output-directory '" + s.output + "' is not an absolute path");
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
      return failed("log-level '" + std::string(l) + "' is not fatal, error, warn, info or debug");
    }
  }
  if (const char* service = option("auth-service", numOptions, options)) s.authService = service;
  if (const char* group = option("admin-group", numOptions, options)) s.adminGroup = group;
  const Result<ImageLimits> images = readImageLimits(numOptions, options);
  if (!images) return failed(images.reason());
  s.images = *images;
  if (const char* size = option("max-job-size", numOptions, options)) {
    const std::optional<std::uint64_t> bytes = readJobSize(size);
    if (!bytes) {
      return failed("max-job-size '" + std::string(size) +
                    "' is not a size from 1 byte (bytes, or k, m, g for KiB, MiB, GiB)");
    }
    s.maxJobSize = *bytes;
  }
  return s;
}

namespace {

// Whether this machine has an IPv6 loopback address to listen on.
bool hasLoopback6() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
  ::close(fd);
  return bound;
}

// Listens where the settings say, or says why not. PAPPL 1.3 takes a name ("localhost") for
// its IPv4 address alone when that one binds, and for its IPv6 one when it does not, so that a
// second server whose port is taken on 127.0.0.1 would run on [::1]: each loopback address this
// machine has is bound on its own, and every one must be.
Status addListeners(pappl_system_t* system, const SystemSettings& s) {
  std::vector<std::string> addresses;
  if (!s.sharing()) {
    if (s.listen != "::1") addresses.push_back("127.0.0.1");
    if (s.listen == "::1" || (s.listen == "localhost" && hasLoopback6())) {
      addresses.push_back("[::1]");
    }
  } else {
    addresses.push_back(s.listen);
  }
  for (const std::string& address : addresses) {
    if (!papplSystemAddListeners(system, address.c_str())) {
      return failed("cannot listen on " + address + " port " + std::to_string(s.port) + ": " +
                    cupsLastErrorString());
    }
  }
  return {};
}

// Not shared, nothing is announced: PAPPL 1.3 gives each printer a DNS-SD name of its own,
// also when it is loaded from the state, and registers it on any interface.
void announceNothing(pappl_system_t* system) {
  papplSystemSetDNSSDName(system, nullptr);
  papplSystemIteratePrinters(
      system, [](pappl_printer_t* printer, void*) { papplPrinterSetDNSSDName(printer, nullptr); },
      nullptr);
}

// A system for the listing of drivers, which runs no server: no listener, no state, no spool
// of its own (PAPPL makes the spool folder it is given, here one that is there already).
pappl_system_t* listingSystem(const SystemSettings& s) {
  pappl_system_t* system =
      papplSystemCreate(PAPPL_SOPTIONS_NONE, s.name.c_str(), 0, nullptr, papplGetTempDir(), "-",
                        PAPPL_LOGLEVEL_ERROR, nullptr, false);
  if (!system) return nullptr;
  const std::span<pappl_pr_driver_t> drivers = escpDrivers();
  papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), drivers.data(),
                               escpAutoAdd, nullptr, escpDriverCallback, nullptr);
  return system;
}

}  // namespace

bool prepareRun(int argc, char* argv[], ProgramRun& run) {
  const char* slash = std::strrchr(argv[0], '/');
  run.baseName = slash ? slash + 1 : argv[0];
  const MainloopCommand command = readMainloopCommand(
      {const_cast<const char* const*>(argv) + 1, static_cast<std::size_t>(argc - 1)});
  run.server = command.subCommand == "server";
  run.subCommand = command.subCommand;
  run.printer = command.printer;
  run.otherServer = command.serverUri.has_value();
  run.printerUri = command.serverUri;
  if (run.server) catchStopSignals();
  // PAPPL 1.3 takes any name for a printer; over the domain socket it asks no callback of ours
  // first (see answeredJobRequest for the others), so the sub-command checks it itself.
  if (command.subCommand == "add" && command.printer) {
    if (const std::string problem = printerNameProblem(*command.printer); !problem.empty()) {
      std::fprintf(stderr, "%s: add: '%s': %s\n", run.baseName.c_str(),
                   printable(*command.printer).c_str(), problem.c_str());
      return false;
    }
  }
  if (command.subCommand == "add" && command.deviceUri) {
    const std::string& uri = *command.deviceUri;
    const auto exists = [](const std::string& path) {
      struct stat info {};
      return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
    };
    const Status added =
        addedDeviceProblem(uri, papplDeviceIsSupported(uri.c_str()),
                           command.serverIsLocal() ? std::function(exists) : nullptr);
    if (!added) {
      std::fprintf(stderr, "%s: add: %s: %s\n", run.baseName.c_str(), printable(uri).c_str(),
                   printable(added.reason()).c_str());
      return false;
    }
  }
  if (!command.reachesServer()) return true;
  const Result<SocketFolder> folder = privateSocketFolder(
      run.baseName, ::getuid(), std::getenv("TMPDIR"), std::getenv("SNAP_COMMON"));
  if (!folder) {
    std::fprintf(stderr, "%s: %s\n", run.baseName.c_str(), folder.reason().c_str());
    return false;
  }
  ::setenv(folder->variable.c_str(), folder->path.c_str(), 1);
  run.socketFile = socketFile(*folder, run.baseName, ::getuid());
  return true;
}

bool awaitServerEnd(const ProgramRun& run, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (serverOnSocket(run.socketFile)) {
    if (std::chrono::steady_clock::now() >= end) {
      std::fprintf(stderr, "%s: the server still runs after %d s\n", run.baseName.c_str(),
                   timeoutMs / 1000);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

pappl_system_t* createSystem(int numOptions, cups_option_t* options, void* data) {
  const ProgramRun& run = *static_cast<const ProgramRun*>(data);
  const char* baseName = run.baseName.c_str();
  const Result<SystemSettings> reading = readSystemSettings(run.baseName, numOptions, options);
  if (!reading) {
    std::fprintf(stderr, "%s: %s\n", baseName, printable(reading.reason()).c_str());
    return nullptr;
  }
  const SystemSettings& s = *reading;
  if (!run.server) return listingSystem(s);
  if (!s.adminGroup.empty() && !::getgrnam(s.adminGroup.c_str())) {
    std::fprintf(stderr, "%s: admin-group '%s' is no group of this machine\n", baseName,
                 printable(s.adminGroup).c_str());
    return nullptr;
  }
  if (const std::optional<pid_t> other = serverOnSocket(run.socketFile)) {
    const std::string process = *other > 0 ? " (process " + std::to_string(*other) + ")" : "";
    std::fprintf(stderr, "%s: a server%s already answers on %s\n", baseName, process.c_str(),
                 printable(run.socketFile).c_str());
    return nullptr;
  }
  if (const Status made = makePrivate(s.spool); !made) {
    std::fprintf(stderr, "%s: %s\n", baseName, printable(made.reason()).c_str());
    return nullptr;
  }

  if (!makeFolders(s.output)) {
    std::fprintf(stderr, "%s: cannot make the output folder %s: %s\n", baseName,
                 printable(s.output).c_str(), std::strerror(errno));
    return nullptr;
  }
  if (const Status set = setOutputFolder(s.output); !set) {
    std::fprintf(stderr, "%s: %s\n", baseName, printable(set.reason()).c_str());
    return nullptr;
  }
  const char* pageLimit = option("preview-page-limit", numOptions, options);
  if (const Status set = setPreviewPageLimit(pageLimit); !set) {
    std::fprintf(stderr, "%s: %s\n", baseName, printable(set.reason()).c_str());
    return nullptr;
  }
  setLedgerFolder(s.spool);
  setMaxJobSize(s.maxJobSize);

  pappl_soptions_t systemOptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                   PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY;
  // Shared, the administrative pages are reachable from the network, behind a login, and TLS
  // keeps passwords off the wire. On loopback alone nothing leaves the machine.
  systemOptions |= s.sharing() ? PAPPL_SOPTIONS_WEB_REMOTE : PAPPL_SOPTIONS_NO_TLS;
  pappl_system_t* system = papplSystemCreate(
      systemOptions, s.name.c_str(), s.port, s.sharing() ? "_print,_universal" : nullptr,
      s.spool.c_str(), s.logFile.c_str(), s.logLevel, s.authService.c_str(), false);
  if (!system) return nullptr;
  // Not shared, the server is reached from this machine only: loopback and its domain socket,
  // which papplMainloop adds, in a folder only this user may enter (see socket_folder.h).
  if (const Status listening = addListeners(system, s); !listening) {
    std::fprintf(stderr, "%s: %s\n", baseName, printable(listening.reason()).c_str());
    papplSystemDelete(system);
    return nullptr;
  }
  // Standard error is bounded as the log is (stderr_cap.h).
  const std::size_t logSize = papplSystemGetMaxLogSize(system);
  capStandardError(logSize > 0 ? logSize : std::size_t{1} << 20);
  if (!s.sharing()) papplSystemSetHostName(system, "localhost");
  setAdminAccess(system, s.authService == "none" ? "" : s.authService);

  const std::span<pappl_pr_driver_t> drivers = escpDrivers();
  papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), drivers.data(),
                               escpAutoAdd, setUpPrinter, escpDriverCallback, nullptr);
  papplSystemAddMIMEFilter(system, "text/plain", kRawFormat, printTextDocument, nullptr);
  papplSystemAddMIMEFilter(system, "application/octet-stream", kRawFormat, printUntypedDocument,
                           nullptr);
  setImageLimits(s.images);
  addImageFilters(system);
  addPdfFilter(system);
  papplSystemSetFooterHTML(system, "quillmnu-printer-app");
  addVendorStrings(system);

  // Printers, their defaults and the next job's number survive a restart in the spool folder.
  static ServerWatch watch;
  watch = {s.spool + "/" + s.name + ".state", run.socketFile};
  const std::vector<StoppedJob> stopped = mendStateBeforeLoad(s.spool, watch.stateFile);
  papplSystemLoadState(system, watch.stateFile.c_str());
  sayWhyStopped(system, stopped, s.spool);
  papplSystemSetSaveCallback(system, saveStateWhole, &watch.stateFile);
  watchServer(system, watch);
  // The settings of this start go before what the state file kept from an earlier one.
  if (!s.sharing()) announceNothing(system);
  // "none" keeps PAPPL asking about administration with a group named, which is how the
  // access callback tells it from printing; its members are then root and the server's user.
  papplSystemSetAdminGroup(system, s.adminGroup.empty() ? "none" : s.adminGroup.c_str());
  return system;
}

}  // namespace quill::printer_app
