#include "preview/font_book.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cwctype>

#include "preview/text_encoding.h"

namespace quill::preview {

using escp::Typeface;

const std::vector<TypefaceFonts>& typefaceFonts() {
  // Distinct faces, each from a Debian package; the stand-ins behind the first keep the
  // typeface's character (serif, sans, fixed, script) where the first is missing.
  static const std::vector<TypefaceFonts> table = {
      {Typeface::Roman,
       "Roman",
       {{"Nimbus Roman", "fonts-urw-base35"},
        {"Liberation Serif", "fonts-liberation"},
        {"DejaVu Serif", "fonts-dejavu-core"}},
       "serif"},
      {Typeface::SansSerif,
       "Sans Serif",
       {{"Nimbus Sans", "fonts-urw-base35"},
        {"Liberation Sans", "fonts-liberation"},
        {"DejaVu Sans", "fonts-dejavu-core"}},
       "sans-serif"},
      {Typeface::Courier,
       "Courier",
       {{"Nimbus Mono PS", "fonts-urw-base35"}, {"Liberation Mono", "fonts-liberation"}},
       "monospace"},
      {Typeface::Prestige,
       "Prestige",
       {{"GNUTypewriter", "fonts-gnutypewriter"}, {"Liberation Mono", "fonts-liberation"}},
       "monospace",
       false,
       U"()[]{}"},
      {Typeface::Script, "Script", {{"Z003", "fonts-urw-base35"}}, "cursive"},
      {Typeface::OcrB, "OCR-B", {{"OCR B", "fonts-ocr-b"}}, "monospace"},
      {Typeface::OcrA, "OCR-A", {{"OCRA", "fonts-ocr-a"}}, "monospace"},
      // Orator's lower case is small capitals: a plain fixed face gives the letters.
      {Typeface::Orator,
       "Orator",
       {{"Liberation Mono", "fonts-liberation"}, {"DejaVu Sans Mono", "fonts-dejavu-core"}},
       "monospace",
       true},
      {Typeface::Draft, "Draft", {{"DejaVu Sans Mono", "fonts-dejavu-core"}}, "monospace"},
  };
  return table;
}

struct FontBook::RealFont {
  cairo_font_face_t* face = nullptr;
  FcCharSet* characters = nullptr;
  ResolvedFont resolved;
  // The size its letters are drawn at in an em, so that its capitals are as tall as every other
  // face's: a printer's faces share the head's height.
  double size = 1;

  ~RealFont() {
    if (face) cairo_font_face_destroy(face);
    if (characters) FcCharSetDestroy(characters);
  }
  bool has(char32_t c) const { return characters && FcCharSetHasChar(characters, c); }
};

namespace {

// What fontconfig gives for a family in a style; nothing when the family is not installed (it
// would otherwise answer with whatever it likes best).
FcPattern* match(const char* family, bool bold, bool italic, bool exact) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Outlines only: a bitmap font would not scale to every pitch and height.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (found == nullptr || !exact) return found;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (::strcasecmp(reinterpret_cast<const char*>(name), family) == 0) return found;
  }
  FcPatternDestroy(found);
  return nullptr;
}

std::string stringOf(FcPattern* pattern, const char* what) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, what, 0, &value) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(value);
}

// What a cell face draws with: its typeface's font, one for the characters that font lacks,
// and the parts of the style drawn into the glyph itself.
struct CellFaceData {
  FontBook::RealFont* font;
  FontBook::RealFont* fallback;
  bool smallCapitals;
  std::u32string_view drawnWrong;  // by `font`, when it is the typeface's own
  double strikeDrop;               // in ems; 0 for one strike
  int widthFactor;
  int heightFactor;
};

cairo_user_data_key_t kCellFaceKey;

// The font space of a cell face: kCellUnits across, one em down, the baseline at 0. The em is the
// print head's height (24 dots of the 24-pin), its top the head's top, and a capital two thirds
// of it (16 of the 24 dots), so that a line's capitals stand where and as tall as the printer's.
constexpr double kAscent = 0.75;
constexpr double kCapital = 2.0 / 3;

// The size at which the face's capital H is kCapital of an em.
double capitalSize(cairo_font_face_t* face) {
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_set_font_face(cr, face);
  // Large enough that nothing is rounded to a pixel.
  constexpr double kMeasured = 1000;
  cairo_set_font_size(cr, kMeasured);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, "H", &extents);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  const double capital = -extents.y_bearing / kMeasured;
  return capital > 0.3 && capital < 1 ? kCapital / capital : 1;
}
constexpr double kDescent = 0.25;
// Box drawing and blocks fill their cell across and a line of 1/6 in down, so that they join:
// 1.25 of the 24-pin's em.
constexpr double kBoxSize = 1.25;
// A small capital is this much of a capital.
constexpr double kSmallCapital = 0.78;
// The second pass of double-strike lands 1/180 in lower: one dot row of a 24-pin head.
constexpr double kDoubleStrikeDrop = escp::kUnitsPerInch / 180.0;

cairo_status_t initCell(cairo_scaled_font_t*, cairo_t*, cairo_font_extents_t* extents) {
  extents->ascent = kAscent;
  extents->descent = kDescent;
  extents->height = 1;
  extents->max_x_advance = kCellUnits;
  extents->max_y_advance = 0;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t codePointIsGlyph(cairo_scaled_font_t*, unsigned long unicode, unsigned long* glyph) {
  *glyph = unicode;
  return CAIRO_STATUS_SUCCESS;
}

std::string utf8(char32_t c) {
  std::string s;
  appendUtf8(s, c);
  return s;
}

// Draws the character's outline from the real font into the cell: at its own proportions,
// centred, unless that is wider than the cell, which then squeezes it (condensed print, a wide
// letter of a proportional face at a fixed pitch).
cairo_status_t renderCell(cairo_scaled_font_t* scaled, unsigned long glyph, cairo_t* cr,
                          cairo_text_extents_t* extents) {
  extents->x_advance = kCellUnits;
  const auto* data = static_cast<const CellFaceData*>(
      cairo_font_face_get_user_data(cairo_scaled_font_get_font_face(scaled), &kCellFaceKey));
  const char32_t c = static_cast<char32_t>(glyph);
  if (data == nullptr || c <= U' ' || (c >= 0x7F && c < 0xA0)) return CAIRO_STATUS_SUCCESS;
  cairo_matrix_t matrix;
  cairo_scaled_font_get_font_matrix(scaled, &matrix);
  if (matrix.xx <= 0 || matrix.yy <= 0) return CAIRO_STATUS_SUCCESS;
  // How wide one em is in the face's units across, before double width stretches the letter.
  const double emAcross = matrix.yy / matrix.xx;

  char32_t shown = c;
  double size = 1;
  if (data->smallCapitals && std::iswlower(static_cast<wint_t>(c))) {
    const char32_t upper = static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
    if (upper != c && data->font->has(upper)) {
      shown = upper;
      size = kSmallCapital;
    }
  }
  const bool wrong = data->drawnWrong.find(shown) != std::u32string_view::npos;
  const FontBook::RealFont* font = (data->font->has(shown) && !wrong) || !data->fallback->has(shown)
                                       ? data->font
                                       : data->fallback;
  const std::string text = utf8(shown);
  const bool box = shown >= 0x2500 && shown < 0x25A0;
  cairo_set_font_face(cr, font->face);
  size = box ? kBoxSize : size * font->size;
  cairo_set_font_size(cr, size);
  cairo_text_extents_t natural;
  cairo_text_extents(cr, text.c_str(), &natural);
  const double advance = natural.x_advance > 0 ? natural.x_advance : natural.width;
  double across = emAcross * data->widthFactor / data->heightFactor;
  if (advance * across > kCellUnits || box) across = kCellUnits / advance;
  const double left = (kCellUnits - advance * across) / 2;
  const int strikes = data->strikeDrop > 0 ? 2 : 1;
  for (int strike = 0; strike < strikes; ++strike) {
    cairo_save(cr);
    cairo_translate(cr, left, strike * data->strikeDrop);
    cairo_scale(cr, across, 1);
    cairo_move_to(cr, 0, 0);
    cairo_text_path(cr, text.c_str());
    cairo_restore(cr);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

FontBook::FontBook(const std::vector<TypefaceFonts>& table) : table_(table) { FcInit(); }

const TypefaceFonts& FontBook::fontsOf(Typeface face) const {
  for (const TypefaceFonts& fonts : table_) {
    if (fonts.face == face) return fonts;
  }
  // A typeface the table lacks (ESC k with a number no model has) prints in the first.
  return table_.front();
}

FontBook::~FontBook() {
  for (auto& [style, face] : cells_) cairo_font_face_destroy(face);
}

FontBook::RealFont& FontBook::realFont(Typeface face, bool bold, bool italic) {
  std::unique_ptr<RealFont>& slot = real_[{face, bold, italic}];
  if (slot) return *slot;
  const TypefaceFonts& fonts = fontsOf(face);
  FcPattern* found = nullptr;
  for (const FontSource& source : fonts.fonts) {
    found = match(source.family, bold, italic, true);
    if (found) break;
  }
  const bool standIn = found == nullptr;
  if (standIn) found = match(fonts.generic, bold, italic, false);
  slot = std::make_unique<RealFont>();
  if (found) {
    // fontconfig's synthetic rules embolden or slant a family that lacks the style; cairo
    // honours them from the pattern.
    slot->face = cairo_ft_font_face_create_for_pattern(found);
    FcCharSet* characters = nullptr;
    if (FcPatternGetCharSet(found, FC_CHARSET, 0, &characters) == FcResultMatch) {
      slot->characters = FcCharSetCopy(characters);
    }
    slot->resolved = {stringOf(found, FC_FAMILY), stringOf(found, FC_FILE), {}, standIn};
    FcPatternDestroy(found);
  } else {
    // No font at all: cairo's own toy face still draws something.
    slot->face =
        cairo_toy_font_face_create("monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    slot->resolved = {"cairo's built-in face", {}, {}, true};
  }
  slot->size = capitalSize(slot->face);
  if (standIn) {
    slot->resolved.package = fonts.fonts.front().package;
    if (!resolved_.contains(face)) {
      warnings_.push_back(std::string("no ") + fonts.name + " font (" +
                          fonts.fonts.front().package + ": " + fonts.fonts.front().family +
                          "): drawn in " + slot->resolved.family);
    }
  }
  resolved_.try_emplace(face, slot->resolved);
  return *slot;
}

FontBook::RealFont& FontBook::fallbackFont() {
  if (fallback_) return *fallback_;
  // A wide fixed face for what a typeface's own font lacks: box drawing, PC437's symbols.
  fallback_ = std::make_unique<RealFont>();
  FcPattern* found = match("DejaVu Sans Mono", false, false, false);
  if (found) {
    fallback_->face = cairo_ft_font_face_create_for_pattern(found);
    FcCharSet* characters = nullptr;
    if (FcPatternGetCharSet(found, FC_CHARSET, 0, &characters) == FcResultMatch) {
      fallback_->characters = FcCharSetCopy(characters);
    }
    FcPatternDestroy(found);
  } else {
    fallback_->face =
        cairo_toy_font_face_create("monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }
  fallback_->size = capitalSize(fallback_->face);
  return *fallback_;
}

const ResolvedFont& FontBook::fontOf(Typeface face) {
  realFont(face, false, false);
  return resolved_.at(face);
}

std::vector<std::string> FontBook::takeWarnings() {
  std::vector<std::string> taken;
  taken.swap(warnings_);
  return taken;
}

cairo_font_face_t* FontBook::cellFace(const CellStyle& style) {
  cairo_font_face_t*& slot = cells_[style];
  if (slot) return slot;
  RealFont& font = realFont(style.face, style.bold, style.italic);
  const TypefaceFonts& fonts = fontsOf(style.face);
  // What the first font draws wrongly is no fault of the ones behind it.
  const bool first = !fonts.fonts.empty() &&
                     ::strcasecmp(font.resolved.family.c_str(), fonts.fonts.front().family) == 0;
  auto* data = new CellFaceData{&font,
                                &fallbackFont(),
                                fonts.smallCapitals,
                                first ? fonts.drawnWrong : std::u32string_view{},
                                style.strikeEm > 0 ? kDoubleStrikeDrop / style.strikeEm : 0.0,
                                style.widthFactor,
                                std::max(1, style.heightFactor)};
  slot = cairo_user_font_face_create();
  cairo_user_font_face_set_init_func(slot, initCell);
  cairo_user_font_face_set_unicode_to_glyph_func(slot, codePointIsGlyph);
  cairo_user_font_face_set_render_glyph_func(slot, renderCell);
  cairo_font_face_set_user_data(slot, &kCellFaceKey, data,
                                [](void* d) { delete static_cast<CellFaceData*>(d); });
  return slot;
}

}  // namespace quill::preview
