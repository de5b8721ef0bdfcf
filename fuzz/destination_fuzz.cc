// Feeds arbitrary settings to the destination reader and checks what must hold for every one:
// a destination or a reason, never both or neither; a socket port always 1 to 65535 in plain
// decimal; an IPP URI kept as given; a preview's resolution only for a PNG, in range; and the shown
// form of any text stable once shown and free of control characters once made printable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "destinations/printer_destination.h"
#include "platform/preview_files.h"
#include "platform/printable.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

bool plainPort(const std::string& port) {
  if (port.empty() || port.size() > 5 || port[0] == '0') return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return std::stoi(port) <= 65535;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view setting(reinterpret_cast<const char*>(data), size);
  const quill::DestinationReading reading = quill::readDestination(setting);
  require(reading.destination.has_value() == reading.error.empty());
  if (reading.destination) {
    switch (reading.destination->scheme) {
      case quill::DestinationScheme::Socket:
        require(plainPort(reading.destination->address.port));
        break;
      case quill::DestinationScheme::Ipp:
        require(reading.destination->uri == setting);
        break;
      case quill::DestinationScheme::Preview: {
        // A resolution only for a PNG, and only within the range.
        const int dpi = reading.destination->dpi;
        const bool png =
            quill::previewFormatOf(reading.destination->path) == quill::PreviewFormat::Png;
        require(dpi == 0 || (png && dpi >= quill::kPreviewMinDpi && dpi <= quill::kPreviewMaxDpi));
        break;
      }
      default:
        break;
    }
  }
  const std::string shown = quill::shownDestination(setting);
  require(quill::shownDestination(shown) == shown);
  for (char c : quill::printable(shown)) {
    require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  return 0;
}
