/*
 * Reads the print block by block into the interpreter, whose callback hands each ejected page
 * straight to the document writer. Reading ends at the end of the file, at a failure or at a stop.
 * The interpreter is finished before the writer, because its last page may still have to go into
 * the document.
 */
#include "preview/print_render.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "escp/interpreter.h"

namespace quill::preview {

RenderReport renderPrintFile(int fd, const std::string& target, Format format, FontBook& fonts,
                             DocumentOptions options, const escp::Model& model) {
  RenderReport report;
  DocumentWriter writer(fonts, format, target, options);
  escp::Interpreter printer([&writer](escp::Page&& page) { writer.addPage(page); }, model);
  std::vector<std::uint8_t> block(1 << 16);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, block.data(), block.size(), offset);
    // An interrupted read is tried again at the same offset, so no bytes are lost.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      report.failure =
          WriteFailure{errno, std::string("the print's bytes: ") + std::strerror(errno)};
      return report;
    }
    if (n == 0) break;
    offset += n;
    printer.feed({block.data(), static_cast<std::size_t>(n)});
    // A document that can no longer be written, or is no longer wanted, is not drawn on to the
    // end of the print.
    if (writer.failure() || writer.stopRequested()) break;
  }
  if (writer.stopRequested()) {
    report.stopped = true;
    return report;
  }
  // Counted before finish(), which may still eject the page in progress.
  report.finishedPages = static_cast<int>(printer.pagesDone());
  printer.finish();
  writer.finish();
  report.stopped = writer.stopRequested();
  report.failure = writer.failure();
  report.pages = writer.pageCount();
  report.warnings = fonts.takeWarnings();
  const std::string skipped = escp::describe(printer.warnings());
  if (!skipped.empty()) report.warnings.push_back(skipped);
  return report;
}

}  // namespace quill::preview
