// --list-printers: every printer destination this machine can name, for a person choosing one
// and for scripts and completion, which take the first column.
#pragma once

#include <string>

#include "destinations/printer_discovery_linux.h"

namespace quill {

// Lists the printers found under `tree` and the CUPS server's queues (waiting at most timeoutMs
// for the server), one a line on `out`: the value for --device, its kind, its make and model
// ("-" when unknown) and its state, separated by tabs, outside text escaped; the one that
// `setting` names is marked "in force". `notes` (for standard error) says which destination is
// in force and where it comes from (`source`), why the queues could not be listed, and "no
// printers found" when none was. Finding none is no error: the status is 0.
int listPrinters(const SystemTree& tree, int timeoutMs, const std::string& setting,
                 const std::string& source, std::string& out, std::string& notes);

}  // namespace quill
