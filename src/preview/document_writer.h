// Pages into a file: a PDF of every page at the paper's size, its letters vector text that
// reads back as printed, or one PNG image a page (FILE.png, FILE-2.png, ...), black on white.
// Every file is written into a temporary file beside it and renamed over it when the document
// is whole, so a viewer watching it never reads half a document, nor pages of two runs. Pages are
// drawn as they are added: a long print needs no more memory than its longest page.
#pragma once

#include <cairo.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "escp/page.h"
#include "platform/preview_files.h"
#include "preview/font_book.h"
#include "preview/page_painter.h"
#include "preview/pdf_writer.h"

namespace quill::preview {

// PDF or PNG, as platform/preview_files.h names them from a file's ending.
using Format = PreviewFormat;

inline constexpr int kDefaultPngDpi = kPreviewDefaultDpi;
// The sheet when a page gives no size: US letter, as the printer's default form.
inline constexpr int kDefaultPaperWidth = escp::kUnitsPerInch * 17 / 2;
inline constexpr int kDefaultPaperLength = escp::kUnitsPerInch * 11;

struct DocumentOptions {
  int dpi = kDefaultPngDpi;  // PNG only
  // PNG only: pages before this number (from 1) are already on disk as they would be drawn, and
  // are counted without being drawn again.
  int firstPageToWrite = 1;
  // Asked before each page is drawn and before the document goes into place: true gives the
  // document up, as an abandoned one (a signal that ends the program came).
  std::function<bool()> stopped = {};
  // Where the printer's top of form is on the sheet, from its top edge: every mark lies this much
  // lower (page units).
  int top = 0;
};

// Why a document could not be written: the system's error number and its words.
struct WriteFailure {
  int error = 0;
  std::string reason;
};

class DocumentWriter {
 public:
  DocumentWriter(FontBook& fonts, Format format, std::string path, DocumentOptions options = {});
  // Drops a document not finished: its temporary file goes, the file it was to replace stays.
  ~DocumentWriter();
  DocumentWriter(const DocumentWriter&) = delete;
  DocumentWriter& operator=(const DocumentWriter&) = delete;

  // Draws the page into the document (a PNG page into a file of its own beside its name). False
  // once anything has failed (see failure()).
  bool addPage(const escp::Page& page);
  // Puts the document in place, a document given no page as one blank sheet: the PDF; or the
  // PNG pages, the numbered pages of an earlier document past them removed (FILE-N.png only).
  // False when it could not be written whole; the old files are then left as they were.
  bool finish();

  // Whether the document has been given up at a stop, asking DocumentOptions::stopped again
  // until the document is in place.
  bool stopRequested();

  int pageCount() const { return pages_; }
  const std::optional<WriteFailure>& failure() const { return failure_; }

 private:
  struct TemporaryFile;
  bool fail(int error, const std::string& what);
  bool writePng(const escp::Page& page);
  bool placePngPages();
  bool removePngPagesPast(int last);

  FontBook& fonts_;
  PagePainter painter_;
  Format format_;
  std::string path_;
  DocumentOptions options_;
  int pages_ = 0;
  bool finished_ = false;
  bool stopped_ = false;
  std::optional<WriteFailure> failure_;
  std::unique_ptr<TemporaryFile> pdfFile_;
  std::unique_ptr<PdfWriter> pdf_;
  std::vector<std::unique_ptr<TemporaryFile>> pngPages_;  // drawn, not yet in place
};

}  // namespace quill::preview
