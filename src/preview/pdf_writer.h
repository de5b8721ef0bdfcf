// A PDF written straight from the page model, a page at a time: each glyph a character of a
// Type 3 font whose glyphs are the cell faces' outlines, so that the letters are vectors, every
// cell is one glyph wide and the text reads back as printed (a ToUnicode map for every font).
// A page of text is a few thousand glyphs; cairo's PDF surface records and replays each one, and
// writing them here directly is several times faster. Memory: the page being written, the
// fonts' glyphs and a number per object.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "escp/page.h"
#include "preview/font_book.h"

namespace quill::preview {

class PdfWriter {
 public:
  // Takes the document's bytes in order; false when they could not be written, which ends it.
  using Sink = std::function<bool(std::string_view bytes)>;

  // `top`: how far below the sheet's top edge the page's top of form is, in page units.
  PdfWriter(FontBook& fonts, Sink sink, int top = 0);
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // A sheet of the page's size (US letter when it gives none) with its marks.
  bool addPage(const escp::Page& page);
  // The fonts, the page tree and the cross-reference table: the document is whole.
  bool finish();

 private:
  struct Font;
  struct Outline;
  struct FontSet;

  int newObject();
  void beginObject(int number);
  void write(std::string_view bytes);
  void writeStream(int number, const std::string& dictionary, const std::string& data);
  // The font and code that show the character in the style at the em-to-cell ratio, in a text
  // whose size is `textRatio` of the cell.
  std::pair<Font*, std::uint8_t> codeFor(FontSet& set, const CellStyle& style, double ratio,
                                         double textRatio, char32_t c);
  Outline outlineOf(const CellStyle& style, double ratio, double textRatio, char32_t c);
  void writeFont(const Font& font);

  FontBook& fonts_;
  Sink sink_;
  int top_ = 0;
  bool failed_ = false;
  std::string out_;
  std::uint64_t position_ = 0;
  std::vector<std::uint64_t> offsets_;  // of object n at n - 1
  std::vector<int> pages_;
  std::map<std::tuple<CellStyle, long, long>, std::unique_ptr<FontSet>> fontsByStyle_;
  std::vector<Font*> fontsInOrder_;
  std::vector<int> rasterImages_;  // the image objects of raster graphics, named R1, R2, ...
  cairo_surface_t* scratch_ = nullptr;
  cairo_t* outliner_ = nullptr;
};

}  // namespace quill::preview
