// The remedy a printer failure names, from what the system says of the destination when it is
// looked at again: a device of a group this user is not in, a regular file named as a device, a
// device that is not there, one that another program holds, libcups not installed. Kept to one
// short phrase, for the end of a failure's one line.
#pragma once

#include <string>

namespace quill {

// The remedy for a failure at the setting, whose reason, in the system's words, was `reason`;
// empty when none of these applies. The destination is looked at, never opened: an opening
// could change a serial line, and would take a device from whoever holds it.
std::string remedyFor(const std::string& setting, const std::string& reason);

// The failure's line with the remedy for its setting after it, unless the line names it already.
std::string withRemedy(const std::string& line, const std::string& setting,
                       const std::string& reason);

}  // namespace quill
