// Built in place of the CUPS backend where libcups's headers were missing at build time.
#include "destinations/cups_printer_linux.h"

namespace quill {

unsigned conditionsOfStoppedJob(const std::vector<std::string>&, unsigned) { return kWriteFault; }
bool reasonStopsTheJob(const std::string&) { return false; }
Cancelled afterRefusedCancel(bool, int, bool) { return Cancelled::Refused; }

DestinationCheck checkCupsPrinter(const PrinterDestination&, int) {
  DestinationCheck check;
  check.fault.reason = "this build of quillmnu has no CUPS support";
  return check;
}

BackendOpening openCupsPrinter(const PrinterDestination&, const std::string&, int) {
  return BackendOpening::failed({0, 0, "this build of quillmnu has no CUPS support"});
}

}  // namespace quill
