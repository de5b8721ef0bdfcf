#include "printer_app/text_layout.h"

#include <algorithm>

namespace quill::printer_app {
namespace {

constexpr std::uint8_t kTab = 9, kLf = 10, kFf = 12, kCr = 13;
constexpr int kTabStop = 8;

}  // namespace

TextLayout::TextLayout(int columns, int linesPerPage)
    : columns_(std::max(1, columns)), linesPerPage_(std::max(1, linesPerPage)) {}

void TextLayout::character(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  // A character past the last column would be lost in the printer's line buffer or printed on a
  // line of its own choosing: the line is ended here instead.
  if (column_ >= columns_) {
    out.push_back(kCr);
    column_ = 0;
    lineEnd(out);
  }
  out.push_back(byte);
  ++column_;
  pageStarted_ = true;
}

void TextLayout::lineEnd(std::vector<std::uint8_t>& out) {
  // The line feed that would bring the paper to the next page's top is a form feed instead: the
  // printer counts the lines itself (ESC C), so both land on the same line, and a form feed keeps
  // a page whose length is not whole lines from drifting.
  if (line_ + 1 >= linesPerPage_) {
    pageEnd(out);
    return;
  }
  out.push_back(kLf);
  ++line_;
  pageStarted_ = true;
}

void TextLayout::pageEnd(std::vector<std::uint8_t>& out) {
  out.push_back(kFf);
  line_ = 0;
  column_ = 0;
  pageStarted_ = false;
  ++pagesEnded_;
}

void TextLayout::add(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  for (std::uint8_t byte : in) {
    switch (byte) {
      case kCr:
        out.push_back(kCr);
        column_ = 0;
        break;
      case kLf:
        lineEnd(out);
        break;
      case kFf:
        pageEnd(out);
        break;
      case kTab: {
        if (column_ >= columns_) character(' ', out);
        const int spaces = std::min(kTabStop - column_ % kTabStop, columns_ - column_);
        for (int i = 0; i < spaces; ++i) character(' ', out);
        break;
      }
      default:
        character(byte, out);
        break;
    }
  }
}

void TextLayout::finish(std::vector<std::uint8_t>& out) {
  if (!pageStarted_) return;
  if (column_ > 0) out.push_back(kCr);
  pageEnd(out);
}

}  // namespace quill::printer_app
