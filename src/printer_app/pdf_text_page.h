// A page of a PDF read as text (pdf_text_grid.h) in the printer's own bytes: the job's face
// and modes from its options and the printer's defaults (TextSetup), the grid's pitch and line
// spacing, the margin, the top, each line's runs in bold and italic where the PDF's fonts say
// so, and a form feed. Pure.
#pragma once

#include <optional>
#include <string>

#include "printer_app/job_setup.h"
#include "printer_app/pdf_text_grid.h"
#include "printer_app/result.h"

namespace quill::printer_app {

// The bytes of the page from the top of its sheet to its form feed (the grid's feeds in the
// units of the printer it was read for); or why not, when the character table
// lacks a character of it (the page is then drawn).
Result<Bytes> textPageBytes(const TextGrid& grid, const TextSetup& face, const PaperSize& paper);

}  // namespace quill::printer_app
