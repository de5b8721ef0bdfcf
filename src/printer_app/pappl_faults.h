// PAPPL 1.3.1's faults, as Debian ships it, and how this application works around each: every
// workaround of the program stands here, with the fault it answers, so that a PAPPL that mends
// one leaves one place to change.
#pragma once

#include <string_view>

namespace quill::printer_app {

// ---- The command line ----

// PAPPL 1.3's `options` sub-command lists the standard attributes alone and never a driver's
// vendor attributes (PAPPL 1.4 lists them), so that `options -d PRINTER` says nothing of the
// escp-* options. Once papplMainloop has run `options` (started the server when none ran,
// found the printer), this lists them from the same printer, with their labels and the
// printer's defaults; any other command line is left alone. `args`: argv after the program's
// name. The sub-command's exit status: 0, or 1 with why on standard error.
int listVendorOptions(std::string_view baseName, int argc, const char* const* args);

}  // namespace quill::printer_app
