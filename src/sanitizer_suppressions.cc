// Built into every executable of a sanitizer build (QUILLMNU_SANITIZE): what the leak checker
// is not to count. fontconfig 2.14 loses a few hundred bytes while it parses its configuration
// (FcInitLoadConfigAndFonts, once a process), which the preview's module loads; PAPPL 1.3's main
// loop keeps a sub-command's -o options (cupsAddOption, which nothing of ours calls) to the
// process's end, and its system never frees the footer it is given, nor the UUID that loading
// its state file sets (papplSystemSetUUID, which nothing of ours calls). A leak of our own
// anywhere still fails the run.
#include <cstdio>
#include <cstdlib>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:FcInitLoadConfigAndFonts\nleak:libfontconfig.so\nleak:cupsAddOption\n"
         "leak:papplSystemSetFooterHTML\nleak:papplSystemSetUUID\n";
}

// Silent about them: the tests compare what the program writes on standard error.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

// The leak checker ends a process that leaks with _exit, from the handler it registered with
// atexit as the process began, before stdio has flushed: standard output is flushed by a
// handler registered after it, which so runs first, and what the program printed (PAPPL 1.3's
// `status`, which never closes its connection, the bash completion reads) survives the report.
namespace {
const int kFlushedBeforeTheLeakCheck = std::atexit([] { std::fflush(nullptr); });
}  // namespace
