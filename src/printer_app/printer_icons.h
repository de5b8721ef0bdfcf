// The printers' icon, a dot-matrix printer with fanfold paper, built into the program from
// printer_app/icons/printer-N.png (drawn by scripts/printer-icons, embedded by
// cmake/embed_icons.cmake): PNG at the three sizes of PAPPL's printer-icons.
#pragma once

#include <span>

namespace quill::printer_app {

enum class IconSize { Small, Medium, Large };  // 48, 128 and 512 pixels square

// The icon's PNG at that size.
std::span<const unsigned char> printerIcon(IconSize size);

}  // namespace quill::printer_app
