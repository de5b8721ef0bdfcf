// Built into every executable of a sanitizer build (QUILLMNU_SANITIZE): what the leak checker
// is not to count. fontconfig 2.14 loses a few hundred bytes while it parses its configuration
// (FcInitLoadConfigAndFonts, once a process), which the preview's module loads; PAPPL 1.3's main
// loop keeps a sub-command's -o options (cupsAddOption, which nothing of ours calls) to the
// process's end, and its system never frees the footer it is given, nor the UUID that loading
// its state file sets (papplSystemSetUUID, which nothing of ours calls). A leak of our own
// anywhere still fails the run.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:FcInitLoadConfigAndFonts\nleak:libfontconfig.so\nleak:cupsAddOption\n"
         "leak:papplSystemSetFooterHTML\nleak:papplSystemSetUUID\n";
}

// Silent about them: the tests compare what the program writes on standard error.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
