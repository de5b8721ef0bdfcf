/* A preview module of the first interface, whose render took no stop check: the program must
   refuse it by its number, and never call it with arguments it does not take. Any call here
   ends the program, so that a test sees it. */
#include <stdlib.h>

struct FirstInterface {
  int abi;
  void (*render)(int spool, const char* target, int format, int dpi, int firstPageToWrite,
                 void* report);
  unsigned long (*describeFonts)(char* text, unsigned long size);
};

static void render(int spool, const char* target, int format, int dpi, int firstPageToWrite,
                   void* report) {
  (void)spool, (void)target, (void)format, (void)dpi, (void)firstPageToWrite, (void)report;
  abort();
}

static unsigned long describeFonts(char* text, unsigned long size) {
  (void)text, (void)size;
  abort();
}

__attribute__((visibility("default"))) const struct FirstInterface* quillmnu_preview_module(void) {
  static const struct FirstInterface module = {1, render, describeFonts};
  return &module;
}
