// Built into every executable of a sanitizer build (QUILLMNU_SANITIZE): what the leak checker
// is not to count. fontconfig 2.14 loses a few hundred bytes while it parses its configuration
// (FcInitLoadConfigAndFonts, once a process), which the preview's module loads; a leak of our
// own anywhere still fails the run.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:FcInitLoadConfigAndFonts\nleak:libfontconfig.so\n";
}

// Silent about them: the tests compare what the program writes on standard error.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
