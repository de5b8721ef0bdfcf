// The preview module, quillmnu-preview.so, loaded when a preview: destination is first used and
// never before: cairo and fontconfig would otherwise load into every start of the program.
#pragma once

#include <string>

#include "platform/preview_module.h"

namespace quill {

// Why the module cannot be had: in words, and as an error number for the remedy: ENOSYS, this
// build has none; ENOENT, it is not found beside the program or in its installed place;
// ELIBACC, it cannot be loaded (a library of its is missing); EINVAL, it is another program's,
// or another version's, whose interface differs.
struct PreviewModuleMissing {
  std::string why;
  int error = 0;
};

// The module's table, loaded on the first call and kept for the run; nullptr, with why not in
// `missing`, when it cannot be had.
const QuillPreviewModule* loadPreviewModule(PreviewModuleMissing& missing);

// The places looked in for the module, first first: beside the program, then where it is
// installed, relative to the program's folder.
std::string previewModuleBesideProgram();
std::string previewModuleInstalled();

}  // namespace quill
