// The text of a job laid out on the printer's pages: lines wrapped at the width the pitch gives,
// tabs to every 8th column, and a form feed where a page is full and at the end. Takes the bytes
// of the --text conversion (printer/printer_text.h: one byte a column, CR LF line ends), in blocks
// of any size, and never looks back at what it wrote.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quill::printer_app {

class TextLayout {
 public:
  // columns and linesPerPage at least 1.
  TextLayout(int columns, int linesPerPage);

  // Appends the laid-out bytes of the next block to `out`.
  void add(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);
  // Ends the last page with a form feed, unless the paper already stands at the top of a page.
  void finish(std::vector<std::uint8_t>& out);

  // Pages ended so far, by a form feed of the text or of the layout.
  int pagesEnded() const { return pagesEnded_; }

 private:
  void character(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void lineEnd(std::vector<std::uint8_t>& out);
  void pageEnd(std::vector<std::uint8_t>& out);

  int columns_;
  int linesPerPage_;
  int column_ = 0;
  int line_ = 0;              // lines fed on this page
  bool pageStarted_ = false;  // something printed or fed since the top of the page
  int pagesEnded_ = 0;
};

}  // namespace quill::printer_app
