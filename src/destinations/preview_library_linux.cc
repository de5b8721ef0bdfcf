/*
 * Finds the preview module from the running executable's own location, loads it with dlopen and
 * hands out the table its entry function returns. The folder beside the program is tried before
 * the installed one, and the table is accepted only if its abi number equals this program's.
 * Either outcome is kept in statics, so later calls repeat the first answer without touching the
 * disk.
 */
#include "destinations/preview_library_linux.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace quill {
namespace {

constexpr const char* kModuleName = "quillmnu-preview.so";

// The program's own folder: the module is looked for beside it or relative to it, never on a
// search path that the environment could point elsewhere.
std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the string is built from the count it returned.
  const std::string exe(path, static_cast<std::size_t>(n));
  // "/usr/bin/quillmnu" gives "/usr/bin", without a trailing slash; callers add their own.
  return exe.substr(0, exe.rfind('/'));
}

#if QUILLMNU_HAVE_PREVIEW
bool exists(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }
#endif

}  // namespace

std::string previewModuleBesideProgram() {
  const std::string folder = programFolder();
  return folder.empty() ? std::string() : folder + "/" + kModuleName;
}

std::string previewModuleInstalled() {
  const std::string folder = programFolder();
  return folder.empty() ? std::string()
                        : folder + "/" QUILLMNU_PREVIEW_MODULE_FROM_BINDIR "/" + kModuleName;
}

const QuillPreviewModule* loadPreviewModule(PreviewModuleMissing& missing) {
  static const QuillPreviewModule* module = nullptr;
  static PreviewModuleMissing failure;
  if (module) return module;
  // A non-empty why marks an earlier failure, so each failing branch must set it. A module
  // installed later in the run is not noticed.
  if (!failure.why.empty()) {
    missing = failure;
    return nullptr;
  }
#if !QUILLMNU_HAVE_PREVIEW
  failure = {"this build of quillmnu has no preview (libcairo2-dev was missing when it was built)",
             ENOSYS};
#else
  std::string path = previewModuleBesideProgram();
  if (!exists(path)) path = previewModuleInstalled();
  if (!exists(path)) {
    failure = {std::string("the preview module ") + kModuleName + " is not installed (looked for " +
                   previewModuleBesideProgram() + " and " + previewModuleInstalled() + ")",
               ENOENT};
  } else if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); handle == nullptr) {
    const char* error = ::dlerror();
    failure = {
        std::string("the preview module cannot be loaded: ") + (error ? error : "dlopen failed"),
        ELIBACC};
  } else {
    auto entry = reinterpret_cast<QuillPreviewEntry>(::dlsym(handle, QUILLMNU_PREVIEW_ENTRY));
    // Without the entry symbol nothing is called, and the null table takes the same failure branch
    // as an entry that returns null.
    const QuillPreviewModule* found = entry ? entry() : nullptr;
    if (found == nullptr) {
      failure = {path + " is no preview module of quillmnu", EINVAL};
      ::dlclose(handle);
    } else if (found->abi != QUILLMNU_PREVIEW_ABI) {
      // A module left from another version would be called with arguments it does not take.
      failure = {path + " is the preview module of another version of quillmnu (its interface " +
                     std::to_string(found->abi) + ", this program's " +
                     std::to_string(QUILLMNU_PREVIEW_ABI) + ")",
                 EINVAL};
      ::dlclose(handle);
    } else {
      // The handle stays open on success, because dlclose could unmap the code and data this
      // pointer leads to.
      module = found;
      return module;
    }
  }
#endif
  missing = failure;
  return nullptr;
}

}  // namespace quill
