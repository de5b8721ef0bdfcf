// The remedy a printer failure names, decided from what the destination said of it (the error
// number and what it found) and the kind of destination: a device of a group this user is not
// in, a file named as a device, a device that is not there, one that another program holds, a
// FIFO nothing reads, a queue that is stopped or unknown, libcups not installed. Kept to one
// short phrase, for the end of a failure's one line.
#pragma once

#include <string>

namespace quill {

struct PrinterFailure;

// The remedy for the failure at the setting; empty when none applies. A device's group is
// looked up for the group remedy; nothing is opened: an opening could change a serial line,
// and would take a device from whoever holds it.
std::string remedyFor(const std::string& setting, const PrinterFailure& failure);

// The failure's line with the remedy for its setting after it, unless the line names it already.
std::string withRemedy(const std::string& line, const std::string& setting,
                       const PrinterFailure& failure);

}  // namespace quill
