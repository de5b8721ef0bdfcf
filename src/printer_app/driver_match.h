// Which driver a printer takes, from the IEEE 1284 Device ID it reports: its command set names
// the printer language. Pure.
#pragma once

#include <string_view>

namespace quill::printer_app {

inline constexpr std::string_view kEscp24Driver = "escp24";
inline constexpr std::string_view kEscp9Driver = "escp9";

// "escp9" for a command set of ESCP9, "escp24" for ESCPL2, ESCP2 or ESCP24 (the 24-pin
// languages); empty for a printer of neither. The key is CMD or COMMAND SET, in any case.
std::string_view driverForDeviceId(std::string_view deviceId);

}  // namespace quill::printer_app
