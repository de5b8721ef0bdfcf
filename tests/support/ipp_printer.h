// A real IPP printer for the tests of the bare ipp:// path: the system's ippeveprinter, on
// 127.0.0.1 inside a network, mount and process namespace of its own (only loopback, with a
// private bus and DNS-SD daemon limited to it, which it will not start without), so that it
// meets no other printer, network or test. Its print command takes as long as the test says,
// and each job's document is kept for comparison. The program under test is run inside the
// same network with nsenter. Names are looked up there by a resolver that never answers. Needs root
// (namespaces) and the packages cups-ipp-utils, dbus-daemon and avahi-daemon; missing() says when
// these are not there.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/cups_server.h"
#include "support/scratch_dir.h"

namespace quill::testing {

class IppPrinter {
 public:
  // Starts the printer and waits until it answers; ok() says whether it does.
  IppPrinter();
  // Ends the namespace and every process in it.
  ~IppPrinter();
  IppPrinter(const IppPrinter&) = delete;
  IppPrinter& operator=(const IppPrinter&) = delete;

  bool ok() const { return why_.empty(); }
  bool missing() const { return missing_; }
  const std::string& why() const { return why_; }

  // "ipp://127.0.0.1:PORT/ipp/print", as reached from inside the namespace; any name in the
  // place of the address is a look-up that never ends.
  std::string uri() const;
  // How long the printer takes to print each job from now on.
  void setPrintSeconds(double seconds);
  // Runs a program inside the printer's network, as CupsServer::run does.
  CommandResult run(const std::vector<std::string>& argv, int timeoutMs = 20000);
  RunningCommand begin(const std::vector<std::string>& argv);
  CommandResult finish(RunningCommand& command, int timeoutMs = 20000);
  // The documents of the jobs printed or being printed, oldest first.
  std::vector<std::string> documents() const;
  // The printer's log (its standard error), for failure messages.
  std::string log() const;

 private:
  ScratchDir dir_;
  RunningCommand namespaces_;  // unshare, and the shell inside that started the printer
  std::string why_;
  bool missing_ = false;
};

}  // namespace quill::testing
