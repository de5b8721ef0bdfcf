// The MIME filter of application/pdf documents: each page of fixed-pitch text on a regular
// grid in text mode, in the printer's own face (pdf_text_grid.h, pdf_text_page.h), every other
// page drawn with poppler at the printer's resolution and printed as bit-image bands. The job's
// log says of each page how it was printed and why; a document that cannot be read, needs a
// password or is too large aborts its job with the reason.
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "printer_app/job_run.h"
#include "printer_app/pdf_document.h"

namespace quill::printer_app {

// The pages printed, from 1; `last` 0 for the document's last.
struct PageRange {
  int first = 1;
  int last = 0;
};

// Prints the PDF at `path` (the job's spooled document) through the run, once a copy: PAPPL's
// outcome of the job.
bool printPdfJob(JobRun& run, const std::string& path, PageRange range = {},
                 const PdfLimits& limits = {});

// Adds the filter to the system, making application/pdf a format of every printer whose driver
// prints application/vnd.cups-raw; without poppler, it adds nothing.
void addPdfFilter(pappl_system_t* system);

}  // namespace quill::printer_app
