// A print's ESC/P bytes, read from a file, turned into a document: the interpreter reads them as
// the printer would from its reset, and each page goes into the document as it is ejected, so
// that a print of any length takes the memory of one page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "escp/model.h"
#include "preview/document_writer.h"
#include "preview/font_book.h"

namespace quill::preview {

struct RenderReport {
  std::optional<WriteFailure> failure;  // none when the document is in place, or stopped
  // Given up at a stop (DocumentOptions::stopped): nothing was put in place, the old document
  // stays as it was.
  bool stopped = false;
  int pages = 0;
  int finishedPages =
      0;  // pages ejected (form feed, past the bottom), which later bytes leave as they are
  // What was drawn otherwise than asked: typefaces in stand-in fonts (each told once per book),
  // commands the interpreter skipped.
  std::vector<std::string> warnings;
};

// Reads the file behind `fd` from its first byte to its end (it is not moved: pread) and writes
// its pages to `target`; the page still in progress at the end is drawn too when it has marks.
// A stop is heard between blocks of 64 KiB and between pages.
RenderReport renderPrintFile(int fd, const std::string& target, Format format, FontBook& fonts,
                             DocumentOptions options = {},
                             const escp::Model& model = escp::kModel24Pin);

}  // namespace quill::preview
