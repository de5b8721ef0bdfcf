// What a job that failed on its device says to its user: the failure, the system's reason and
// how far the job got. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill::printer_app {

// "Out of paper (No space left on device): the printer took 1234 of 5678 bytes, which may
// print; the job will not be printed again unless it is sent again". `taken`: what the printer
// acknowledged (DeviceProgress::acknowledged). `total` is left out where it is not known (a
// text or raster job's bytes are made as it prints).
std::string failureMessage(unsigned conditions, std::string_view reason, std::uint64_t taken,
                           std::optional<std::uint64_t> total);

}  // namespace quill::printer_app
