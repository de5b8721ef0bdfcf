// The MIME filter of application/pdf documents: each page of fixed-pitch text on a regular
// grid in text mode, in the printer's own face (pdf_text_grid.h, pdf_text_page.h), every other
// page drawn with poppler at the printer's resolution and printed as bit-image bands. The job's
// log says of each page how it was printed and why; a document that cannot be read, needs a
// password or is too large aborts its job with the reason.
#pragma once

#include <pappl/pappl.h>

namespace quill::printer_app {

// Adds the filter to the system, making application/pdf a format of every printer whose driver
// prints application/vnd.cups-raw; without poppler, it adds nothing.
void addPdfFilter(pappl_system_t* system);

}  // namespace quill::printer_app
