// Built in place of the CUPS queue listing where libcups's headers were missing at build time.
#include "destinations/printer_discovery_linux.h"

namespace quill {

std::vector<FoundPrinter> findCupsQueues(int, std::string& why) {
  why = "this build of quillmnu has no CUPS support";
  return {};
}

}  // namespace quill
