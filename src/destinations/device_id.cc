/*
 * Walks a semicolon-separated ID field by field and returns the first matching value as a view;
 * the identity is built from two such look-ups. The view points into the caller's text and lasts
 * only as long as it does.
 */
#include "destinations/device_id.h"

#include <algorithm>
#include <cctype>

namespace quill {
namespace {

std::string_view trimmed(std::string_view text) {
  // The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

bool sameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string_view deviceIdField(std::string_view deviceId, std::string_view key,
                               std::string_view longKey) {
  while (!deviceId.empty()) {
    const std::size_t end = std::min(deviceId.find(';'), deviceId.size());
    const std::string_view field = deviceId.substr(0, end);
    // The last field may lack its semicolon: for "MDL:FX-890" end is 10, and the min stops
    // remove_prefix from going one past the text.
    deviceId.remove_prefix(std::min(end + 1, deviceId.size()));
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trimmed(field.substr(0, colon));
    // Only the first colon splits, so a value may hold others; a matching key with an empty value
    // still ends the search.
    if (sameKey(name, key) || sameKey(name, longKey)) return trimmed(field.substr(colon + 1));
  }
  return {};
}

std::string deviceIdIdentity(std::string_view deviceId) {
  const std::string manufacturer(deviceIdField(deviceId, "MFG", "MANUFACTURER"));
  const std::string model(deviceIdField(deviceId, "MDL", "MODEL"));
  if (manufacturer.empty() || model.empty()) return manufacturer + model;
  // Many printers repeat the maker in the model ("EPSON" and "EPSON LX-350").
  if (model.starts_with(manufacturer)) return model;
  return manufacturer + " " + model;
}

}  // namespace quill
