// quillmnu-printer-app: an IPP Everywhere printer application for ESC/P printers, on PAPPL's
// main loop with its usual sub-commands (server, add, submit, ...). See src/printer_app/.
#include <pappl/pappl.h>

#include <span>

#include "printer_app/device_schemes.h"
#include "printer_app/escp_driver.h"
#include "printer_app/pappl_faults.h"
#include "printer_app/printer_system.h"

int main(int argc, char* argv[]) {
  // Ours go in before PAPPL adds any of its own, which it would do at its first use of a device.
  quill::printer_app::registerDeviceSchemes();
  static quill::printer_app::ProgramRun run;
  if (!quill::printer_app::prepareRun(argc, argv, run)) return 1;
  if (!run.otherServer) {
    if (const std::optional<int> status = quill::printer_app::runByPrinterId(
            run.baseName, run.subCommand, run.printer, run.socketFile)) {
      return *status;
    }
  }
  const std::span<pappl_pr_driver_t> drivers = quill::printer_app::escpDrivers();
  const int status = papplMainloop(
      argc, argv, QUILLMNU_VERSION, "quillmnu-printer-app", static_cast<int>(drivers.size()),
      drivers.data(), quill::printer_app::escpAutoAdd, quill::printer_app::escpDriverCallback,
      nullptr, nullptr, quill::printer_app::createSystem, nullptr, &run);
  if (status == 0 && run.subCommand == "shutdown" &&
      !quill::printer_app::awaitServerEnd(run, 15000)) {
    return 1;
  }
  if (status != 0 || run.subCommand != "options") return status;
  return quill::printer_app::listVendorOptions(run.baseName, run.printer, run.printerUri,
                                               run.socketFile);
}
