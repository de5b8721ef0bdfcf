// Built in place of the CUPS backend where libcups's headers were missing at build time.
#include "platform/cups_printer_linux.h"

namespace quill {

unsigned conditionsOfStoppedJob(const std::vector<std::string>&) { return kWriteFault; }

BackendOpening openCupsPrinter(const PrinterDestination&, const std::string&, int) {
  return BackendOpening::failed(0, "this build of quillmnu has no CUPS support");
}

}  // namespace quill
