// What the program and its preview module, quillmnu-preview.so, say to each other: one C
// function that gives a table of entry points. The module holds the ESC/P interpreter and the
// renderer with cairo and its fonts; the program loads it (dlopen) only when a preview: destination
// is used, so that nothing of cairo is loaded by any other run. Plain C: nothing of C++ crosses.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The name of the one symbol the module exports, a function returning its table.
#define QUILLMNU_PREVIEW_ENTRY "quillmnu_preview_module"
// Raised whenever the table or the report changes shape; a module of another number is refused.
// The number stays the table's first member in every version, so that any module can be asked.
#define QUILLMNU_PREVIEW_ABI 3

enum { kQuillPreviewPdf = 0, kQuillPreviewPng = 1 };

// What a render draws.
struct QuillPreviewSettings {
  int format;   // kQuillPreviewPdf or kQuillPreviewPng
  int dpi;      // PNG: dots per inch; 0 for the default
  int pins;     // the printer read as: 9 or 24 pins; 0 for the default, 24
  int topMils;  // the sheet's top edge to the printer's top of form, in 1/1000 in
};

// How a render went.
struct QuillPreviewReport {
  int error;          // the system's error number when the file could not be written, else 0
  int stopped;        // 1 when the render was given up at a stop: the old file stays as it was
  int pages;          // the pages of the document written
  int finishedPages;  // of them, those ejected, which no later byte can change
  char reason[1024];  // the failure, in words, naming the file
  // What was drawn otherwise than asked (a typeface in a stand-in font, commands skipped): lines,
  // each ended by a newline.
  char warnings[2048];
};

struct QuillPreviewModule {
  int abi;  // QUILLMNU_PREVIEW_ABI
  // Reads the ESC/P bytes of `spool` from its first byte to its end, as the printer of
  // `settings` from its reset would print them, and writes the pages to `target` in the format
  // of `settings`, each file into a temporary file beside it and renamed over it when whole. PNG
  // pages before `firstPageToWrite` (from 1) are taken as already written. `stopped` (may be NULL)
  // is asked between blocks of bytes and pages, and once more before the file goes into place:
  // non-zero gives the render up, its temporary files removed.
  void (*render)(int spool, const char* target, const struct QuillPreviewSettings* settings,
                 int firstPageToWrite, int (*stopped)(void), struct QuillPreviewReport* report);
  // The font each typeface is drawn in, a line each ("Roman: Nimbus Roman"), into `text` of
  // `size` bytes, ended by a zero byte; the length the whole text needs.
  size_t (*describeFonts)(char* text, size_t size);
};

typedef const struct QuillPreviewModule* (*QuillPreviewEntry)(void);

#ifdef __cplusplus
}
#endif
