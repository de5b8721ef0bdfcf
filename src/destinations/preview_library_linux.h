// The preview module, quillmnu-preview.so, loaded when a preview: destination is first used and
// never before: cairo and fontconfig would otherwise load into every start of the program.
#pragma once

#include <string>

#include "platform/preview_module.h"

namespace quill {

// The module's table, loaded on the first call and kept for the run; nullptr when this build has
// none, it is not found beside the program or in its installed place, or cannot be loaded (a
// library of its is missing), with the reason in `why`.
const QuillPreviewModule* loadPreviewModule(std::string& why);

// The places looked in for the module, first first: beside the program, then where it is
// installed, relative to the program's folder.
std::string previewModuleBesideProgram();
std::string previewModuleInstalled();

}  // namespace quill
