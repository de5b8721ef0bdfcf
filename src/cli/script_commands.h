// The options that do their work without a screen or a terminal, for scripts, cron and ssh:
// entries sent in order, and a look at the printer. Each gives the program's exit status.
#pragma once

#include <string>
#include <vector>

#include "failure.h"

namespace quill {

class LinuxPrinterPort;

// The line that reports the failure of entry N's command at the port, as --send reports it:
// "quillmnu: DEST: MESSAGE[: REASON] (entry N)", and the remedy when one applies.
std::string entryFailureLine(const LinuxPrinterPort& port, const Failure& failure, int entry);

// Sends the entries, in order, through the printer channel on the port, stopping at the first
// failure: 0, or 1 with the entry's failure line in `error`. The bytes before the failure have
// gone out.
int sendEntries(LinuxPrinterPort& port, const std::vector<int>& entries, std::string& error);

// Says what the setting names and whether a command would reach it, one fact a line in
// `report`, sending nothing: 0 when ready, or 1 with "quillmnu: DEST: MESSAGE[: REASON]" and
// the remedy when one applies in `error`.
int checkPrinter(const std::string& setting, int timeoutMs, std::string& report,
                 std::string& error);

}  // namespace quill
