#include "destinations/cups_library_linux.h"

#include <dlfcn.h>

namespace quill {

const CupsLibrary* loadCups(std::string& why) {
  static CupsLibrary library;
  static bool loaded = false;
  static std::string failure;
  if (loaded) return &library;
  if (!failure.empty()) {
    why = failure;
    return nullptr;
  }
  // The soname of Debian's libcups2, which the package recommends. RTLD_LOCAL: its symbols are
  // reached only through the table, never by name from the rest of the program.
  void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    failure = error ? error : "libcups.so.2 could not be loaded";
    why = failure;
    return nullptr;
  }
  CupsLibrary found;
#define QUILL_CUPS_RESOLVE(name)                                            \
  found.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (found.name == nullptr) failure = "libcups.so.2 has no " #name;
  QUILL_CUPS_FUNCTIONS(QUILL_CUPS_RESOLVE)
#undef QUILL_CUPS_RESOLVE
  if (!failure.empty()) {
    ::dlclose(handle);
    why = failure;
    return nullptr;
  }
  // libcups would otherwise ask for a password on the terminal, in the middle of the screen; a
  // queue that wants one is refused as forbidden instead.
  found.cupsSetPasswordCB2(
      [](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
      nullptr);
  library = found;
  loaded = true;
  return &library;
}

}  // namespace quill
