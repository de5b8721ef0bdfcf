// A CUPS queue ("cups:", "cups:QUEUE") or an IPP printer ("ipp://...", "ipps://..."), given one
// raw job per command: created at the command's first byte, its bytes streamed in as they come,
// closed at the command's end, and then followed until its outcome is known. "Done" means the
// job completed, or left a queue that keeps no history after its document was accepted, or an
// IPP printer (which holds the job itself) is printing it when the time-out comes. Anything else
// at the time-out is cancelled, so that a command reported failed never prints later; a job
// that could not be cancelled is remembered and settled first thing at the next command to its
// server.
#pragma once

#include <string>
#include <vector>

#include "destinations/printer_backend.h"
#include "destinations/printer_destination.h"

namespace quill {

// Connects to the destination's server or printer and creates the job, named jobName; a server
// not reached, no such queue, one that rejects jobs, or no libcups are unavailable, a server
// that does not answer in time a time-out, a user the queue refuses is write protected.
BackendOpening openCupsPrinter(const PrinterDestination& destination, const std::string& jobName,
                               int timeoutMs);

// Whether the queue or printer exists, accepts jobs from this user and is ready, with its state,
// reasons and message; the server itself is asked whether it would take a job (Validate-Job).
DestinationCheck checkCupsPrinter(const PrinterDestination& destination, int timeoutMs);

// How a job that stopped, was aborted or was cancelled failed, from the reasons the job and the
// printer give: out of paper, not ready (off line, timed out, still connecting), a fault (any
// other "-error"); `otherwise` when none of these is given.
unsigned conditionsOfStoppedJob(const std::vector<std::string>& reasons,
                                unsigned otherwise = kWriteFault);

// How a cancel of a job ended: it was cancelled (or had ended without printing), the job had
// completed and printed, the server no longer knows it (whether it printed is for the caller to
// judge), the server refused it and the job still waits or prints, or no answer.
enum class Cancelled { Yes, Completed, Gone, Refused, NoAnswer };

// What a cancel the server refused leaves, from the job's state asked again: most often it had
// just completed ("already completed - can't cancel"), and is done. A job the server no longer
// knows is gone once its document had been accepted, and had printed nothing before; one
// cancelled or aborted meanwhile is ended; any other state is still waiting or printing.
Cancelled afterRefusedCancel(bool gone, int state, bool documentAccepted);

// Whether a reason keeps a job that is processing from printing: the printer is off line,
// paused, stopped, out of paper, still connecting, or reports an error.
bool reasonStopsTheJob(const std::string& reason);

}  // namespace quill
