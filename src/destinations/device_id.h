// An IEEE 1284 Device ID read: "MFG:EPSON;CMD:ESCPL2,BDC;MDL:LX-350;", as a USB printer or a
// parallel port's autoprobe gives it (one field a line there). Keys are case-insensitive and come
// in a short and a long spelling (MFG and MANUFACTURER); blanks around keys and values are not
// part of them. Pure.
#pragma once

#include <string>
#include <string_view>

namespace quill {

// The value of the first field whose key is either spelling, trimmed; empty when there is none.
std::string_view deviceIdField(std::string_view deviceId, std::string_view key,
                               std::string_view longKey);

// Manufacturer and model, joined by a blank (the model alone where it repeats the maker);
// empty when the ID names neither.
std::string deviceIdIdentity(std::string_view deviceId);

}  // namespace quill
