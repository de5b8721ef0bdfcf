// The remedy a printer failure names, from what the system says of the destination when it is
// looked at again: a device of a group this user is not in, a regular file named as a device, a
// device that is not there, one that another program holds, libcups not installed. Kept to one
// short phrase, for the end of a failure's one line.
#pragma once

#include <string>

namespace quill {

// The remedy for a failure at the setting; empty when none of these applies. `deviceHeld`: the
// program itself still has the device open, so that a busy device is no news.
std::string remedyFor(const std::string& setting, bool deviceHeld);

// The failure's line with the remedy for its setting after it, unless the line names it already.
std::string withRemedy(const std::string& line, const std::string& setting, bool deviceHeld);

}  // namespace quill
