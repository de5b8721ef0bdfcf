// A CUPS queue ("cups:", "cups:QUEUE") or an IPP printer ("ipp://...", "ipps://..."), reached
// through libcups and given one raw job per command: created at the command's first byte, its
// bytes streamed in as they come, closed at the command's end, and then waited for until it
// has printed, failed, or run out of time (when it is cancelled, so that it never prints late).
#pragma once

#include <string>
#include <vector>

#include "destinations/printer_backend.h"
#include "destinations/printer_destination.h"

namespace quill {

// Connects to the destination's server or printer and creates the job, named jobName; a server
// not reached, no such queue, one that rejects jobs, or no libcups are unavailable, a user the
// queue refuses is write protected. The job's outcome is awaited at most timeoutMs.
BackendOpening openCupsPrinter(const PrinterDestination& destination, const std::string& jobName,
                               int timeoutMs);

// Whether the queue or printer exists, accepts jobs and is ready, with its state and reasons.
DestinationCheck checkCupsPrinter(const PrinterDestination& destination, int timeoutMs);

// How a job that stopped, was aborted or was cancelled failed, from the reasons the job and the
// printer give: out of paper, not ready (off line, timed out, still connecting), else a fault.
unsigned conditionsOfStoppedJob(const std::vector<std::string>& reasons);

}  // namespace quill
