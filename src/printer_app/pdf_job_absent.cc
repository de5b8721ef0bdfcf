// Built without poppler: the printer application takes no PDF.
#include "printer_app/pdf_job.h"

namespace quill::printer_app {

void addPdfFilter(pappl_system_t* system) { static_cast<void>(system); }

}  // namespace quill::printer_app
