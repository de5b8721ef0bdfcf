// PAPPL 1.3.1's faults, as Debian ships it, and how this application works around each: every
// workaround of the program stands here, with the fault it answers, so that a PAPPL that mends
// one leaves one place to change.
#pragma once

#include <pappl/pappl.h>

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

// ---- Localisation ----

// PAPPL 1.3 adds printer-strings-languages-supported to the printer's own attributes at every
// Get-Printer-Attributes while a strings file is one of its resources, so that each answer
// holds the attribute once more than the last, which IPP forbids (ipptool's conformance tests
// fail from the second request on). The strings are added, which gives PAPPL's localisation of
// `language` their pairs, and the file is taken away again at once: the web pages keep the
// words, and IPP clients are pointed to no strings file. `path` and `data` stay valid for as
// long as the system runs.
void addLocalisation(pappl_system_t* system, const char* path, const char* language,
                     const char* data);

}  // namespace quill::printer_app
