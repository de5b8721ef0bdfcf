// The faces a page is drawn in: one font of a Debian package for each typeface of the printer,
// found through fontconfig, and for each typeface and style a cairo face whose every glyph fills
// exactly one cell. A cell face is what makes a proportional font print at a fixed pitch, and
// what gives a PDF's text boxes the printer's own cells, so that its text reads back as printed.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "escp/page.h"

namespace quill::preview {

// Where a typeface's font comes from: the fontconfig family and the Debian package that has it.
struct FontSource {
  const char* family;
  const char* package;
};

// The fonts tried for a typeface, best first, and how its letters are drawn.
struct TypefaceFonts {
  escp::Typeface face;
  const char* name;               // "Roman", as the printer's panel names it
  std::vector<FontSource> fonts;  // the first one installed is taken
  const char* generic;            // fontconfig's generic family when none of them is installed
  bool smallCapitals = false;     // lower case drawn as small capitals (Orator)
  // Characters the first font draws as others (GNUTypewriter's brackets are slashes): drawn in
  // the book's fixed face for what a font lacks.
  std::u32string_view drawnWrong = {};
};

// Every typeface of the page model, in the order of ESC k, Draft last.
const std::vector<TypefaceFonts>& typefaceFonts();

// The width of a cell in a cell face's own units: its font matrix maps this to the cell. Half a
// unit, as a text extractor guesses the size of a face of unnamed glyphs from their widths
// taking half an em as usual (poppler's TextOutputDev), so that it finds lines of the height
// printed.
inline constexpr double kCellUnits = 0.5;

// How a glyph's shape is drawn within its cell: the parts of its style the face itself carries.
struct CellStyle {
  escp::Typeface face = escp::Typeface::Roman;
  bool bold = false;
  bool italic = false;
  int strikeEm = 0;  // double-strike: the letter's em in page units, for the second strike's drop
  int widthFactor = 1;
  int heightFactor = 1;  // double height stretches the letter up, not across
  auto operator<=>(const CellStyle&) const = default;
};

// The font found for a typeface: its family and file, and whether it is a stand-in.
struct ResolvedFont {
  std::string family;
  std::string file;
  std::string package;  // the package of the font wanted, when a stand-in is used
  bool standIn = false;
};

class FontBook {
 public:
  // Fonts as the table gives them (a test names fonts that are not installed).
  explicit FontBook(const std::vector<TypefaceFonts>& table = typefaceFonts());
  ~FontBook();
  FontBook(const FontBook&) = delete;
  FontBook& operator=(const FontBook&) = delete;

  // A face whose glyph for a code point is that character in the style, fitted to a cell of
  // kCellUnits across and one em down (the font matrix gives both sizes). The book keeps it.
  cairo_font_face_t* cellFace(const CellStyle& style);

  // The font a typeface is drawn in, found on first use.
  const ResolvedFont& fontOf(escp::Typeface face);
  // One line for every typeface drawn in a stand-in since the last call ("no Script font
  // (fonts-urw-base35: Z003): drawn in DejaVu Sans"); each typeface is told once.
  std::vector<std::string> takeWarnings();

  struct RealFont;  // a font of fontconfig's, as cairo draws it

 private:
  const TypefaceFonts& fontsOf(escp::Typeface face) const;
  RealFont& realFont(escp::Typeface face, bool bold, bool italic);
  RealFont& fallbackFont();

  const std::vector<TypefaceFonts>& table_;
  std::map<std::tuple<escp::Typeface, bool, bool>, std::unique_ptr<RealFont>> real_;
  std::unique_ptr<RealFont> fallback_;
  std::map<escp::Typeface, ResolvedFont> resolved_;
  std::map<CellStyle, cairo_font_face_t*> cells_;
  std::vector<std::string> warnings_;
};

}  // namespace quill::preview
