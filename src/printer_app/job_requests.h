// What the server accepts of a request that makes or feeds a job, judged before PAPPL acts on
// it: its document's format among those the printer advertises, its vendor options' values
// among their -supported (vendorAttributes()), and a new printer's name as IPP's name syntax
// and a path allow it. Pure.
#pragma once

#include <cups/ipp.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill::printer_app {

// Whether a document of `format` can be printed; application/octet-stream is always taken
// (the server types it).
bool formatSupported(std::string_view format, std::span<const std::string> supported);

// The request's job attributes of the vendor options whose value is not one of its supported
// ones (a wrong type included).
std::vector<ipp_attribute_t*> unsupportedVendorValues(ipp_t* request);

// Why a printer cannot have this name, or "" when it can: empty, longer than 127 bytes, a
// control character, a '/' or a '\\', "." or "..", not UTF-8.
std::string printerNameProblem(std::string_view name);

// The size of -o max-job-size= ("1073741824", "512M", "1G": bytes, or KiB, MiB, GiB with
// k, m, g), or nothing when it is not one from 1 byte.
std::optional<std::uint64_t> readJobSize(std::string_view text);

inline constexpr std::uint64_t kDefaultMaxJobSize = std::uint64_t{1} << 30;

}  // namespace quill::printer_app
