/*
 * Walks the comma-separated command set of a Device ID, trims and upper-cases each name, and picks
 * the driver once all are read.
 */
#include "printer_app/driver_match.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "destinations/device_id.h"

namespace quill::printer_app {

std::string_view driverForDeviceId(std::string_view deviceId) {
  bool nine = false, twentyFour = false;
  // The command set's languages, separated by commas.
  std::string_view languages = deviceIdField(deviceId, "CMD", "COMMAND SET");
  while (!languages.empty()) {
    const std::size_t comma = std::min(languages.find(','), languages.size());
    std::string_view item = languages.substr(0, comma);
    // Past the last item comma + 1 exceeds the size; the clamp leaves an empty view, which ends
    // the loop.
    languages.remove_prefix(std::min(comma + 1, languages.size()));
    item.remove_prefix(std::min(item.find_first_not_of(" \t"), item.size()));
    // For a blank item npos + 1 wraps to 0, giving an empty name.
    item = item.substr(0, item.find_last_not_of(" \t") + 1);
    std::string language(item);
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (language == "ESCP9") nine = true;
    if (language == "ESCPL2" || language == "ESCP2" || language == "ESCP24") twentyFour = true;
  }
  // Tested first, so "ESCP9,ESCP24" gives escp24 in either order.
  if (twentyFour) return kEscp24Driver;
  if (nine) return kEscp9Driver;
  return {};
}

}  // namespace quill::printer_app
