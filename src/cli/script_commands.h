// The options that do their work without a screen or a terminal, for scripts, cron and ssh:
// entries sent in order, and a look at the printer. Each gives the program's exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "platform/printer_port.h"

namespace quill {

struct PrinterFailure;

// "quillmnu: DEST: MESSAGE[: REASON]", the line of a printer failure on standard error, the
// destination and the reason shown as data (no password, no control character). A reason that
// only says the message again ("Permission denied") is said once.
std::string failureLine(const std::string& setting, const Failure& failure,
                        const std::string& reason);

// The line that reports a printer failure at the setting with where it happened, "quillmnu:
// DEST: MESSAGE[: REASON] (WHERE)", and the remedy when one applies.
std::string failureLineAt(const std::string& setting, const PrinterFailure& failure,
                          const std::string& where);

// The line that reports the failure of entry N's command, as --send reports it: "quillmnu:
// DEST: MESSAGE[: REASON] (entry N)", and the remedy when one applies.
std::string entryFailureLine(const std::string& setting, const PrinterFailure& failure, int entry);

// Whether the setting names a destination that could ever be reached; when not, the line for
// standard error in `error`, naming where the setting came from (`source`: "--device",
// "QUILLMNU_LPT1") and what is wrong with it. Such a setting is a usage error, not a printer's.
bool destinationUsable(const std::string& setting, std::string_view source, std::string& error);

// Sends the entries, in order, through the printer channel on the port to the destination the
// setting names, stopping at the first failure: 0, or 1 with the entry's failure line in
// `error`. The bytes before the failure have gone out. `lineEnds`: each line of an entry is
// followed by CR LF, as the menu sends it.
int sendEntries(PrinterPort& port, const std::string& setting, const std::vector<int>& entries,
                std::string& error, bool lineEnds = true);

// Says what the setting names and whether a command would reach it, one fact a line in
// `report`, sending nothing: 0 when ready, or 1 with "quillmnu: DEST: MESSAGE[: REASON]" and
// the remedy when one applies in `error`.
int checkPrinter(const std::string& setting, int timeoutMs, std::string& report,
                 std::string& error);

}  // namespace quill
