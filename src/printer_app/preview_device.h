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

// A job on a preview of a printer of `pins` (24 or 9): drawn into NAME.pdf of the folder
// `folderName` of the output folder open as `outputFolder`, which appears whole at the job's
// end. The folder is made, private, when it is missing; one that is a symbolic link is refused.
// A job of more than `pageLimit` pages fails there, its document dropped.
std::unique_ptr<DeviceSink> openPreviewSink(int outputFolder, const std::string& folderName,
                                            const std::string& name, int pins, int pageLimit);

}  // namespace quill::printer_app
