#include "printer_app/driver_match.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace quill::printer_app {
namespace {

std::string upper(std::string_view text) {
  std::string s(text);
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view driverForDeviceId(std::string_view deviceId) {
  bool nine = false, twentyFour = false;
  // KEY:VALUE;KEY:VALUE; with the command set's languages separated by commas.
  while (!deviceId.empty()) {
    const std::size_t end = std::min(deviceId.find(';'), deviceId.size());
    const std::string_view pair = deviceId.substr(0, end);
    deviceId.remove_prefix(std::min(end + 1, deviceId.size()));
    const std::size_t colon = pair.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = upper(trimmed(pair.substr(0, colon)));
    if (key != "CMD" && key != "COMMAND SET") continue;
    std::string_view languages = pair.substr(colon + 1);
    while (!languages.empty()) {
      const std::size_t comma = std::min(languages.find(','), languages.size());
      const std::string language = upper(trimmed(languages.substr(0, comma)));
      languages.remove_prefix(std::min(comma + 1, languages.size()));
      if (language == "ESCP9") nine = true;
      if (language == "ESCPL2" || language == "ESCP2" || language == "ESCP24") twentyFour = true;
    }
  }
  if (twentyFour) return kEscp24Driver;
  if (nine) return kEscp9Driver;
  return {};
}

}  // namespace quill::printer_app
