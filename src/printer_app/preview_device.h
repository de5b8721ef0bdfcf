// The preview: device, a virtual printer that writes each job as a PDF into a folder, through the
// preview's renderer: its ESC/P is read as the printer would read it, page by page, so that the
// whole application can be tried without a printer. Left out of a build without cairo.
#pragma once

#include <memory>
#include <string>

#include "printer_app/device_sink.h"

namespace quill::printer_app {

// Whether this build draws previews.
bool previewAvailable();

// A job on a preview of a printer of `pins` (24 or 9): drawn into FOLDER/NAME.pdf, which appears
// whole at the job's end. The folder is made when it is missing.
std::unique_ptr<DeviceSink> openPreviewSink(const std::string& folder, const std::string& name,
                                            int pins);

}  // namespace quill::printer_app
