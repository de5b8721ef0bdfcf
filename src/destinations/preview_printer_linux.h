// "preview:FILE.pdf" or "preview:FILE.png": a printer on screen. The bytes of every command go
// to a spool of the run's own; at each command's end the whole run is read again by the ESC/P
// interpreter of the preview module (quillmnu-preview.so, loaded on first use) and the file is
// rewritten whole, atomically, so that a viewer that reloads it sees the page grow. The
// printer's state carries across commands as on paper, since every render starts from the
// run's first byte; memory stays that of one page however long the run.
#pragma once

#include <string>

#include "destinations/printer_backend.h"

namespace quill {

// Loads the module and makes the spool; a module or a library of its that is missing, or a
// folder the file cannot be written in, refuses the opening with the reason. `dpi`: a PNG's
// resolution, 0 for the default; `pins`: the printer, 9 or 24 (0, the default: 24); `topMils`:
// its top of form below the sheet's top edge, in 1/1000 in (-1, the default: 0).
BackendOpening openPreviewPrinter(const std::string& path, int dpi = 0, int pins = 0,
                                  int topMils = -1);

// What the preview is (kind, file, format and resolution, the printer, the fonts of each
// typeface) and whether a command would reach it: the module loads and the file's folder takes
// a new file. Writes nothing.
DestinationCheck checkPreviewPrinter(const std::string& path, int dpi = 0, int pins = 0,
                                     int topMils = -1);

}  // namespace quill
