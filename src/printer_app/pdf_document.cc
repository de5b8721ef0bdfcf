/*
 * Reads a PDF with poppler in two ways: marks() collects a page's glyphs and straight rules, and
 * draw() renders a page to one-bit dots. While reading, MarksReader notes in mustDraw the first
 * thing it cannot express as text and rules, which tells the caller that the marks alone do not
 * stand for the page. Both ways run under a Stop that ends them at a deadline or on the caller's
 * request. Poppler's errors reach them through per-thread counters, which are cleared before each
 * run. The characters read from embedded fonts are shared by all pages of a document.
 */
#include "printer_app/pdf_document.h"

#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <fofi/FoFiTrueType.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>

namespace quill::printer_app {
namespace {

// poppler reports what it finds wrong through one callback for the whole process; each job's
// thread counts its own.
thread_local int errorsSeen = 0;
thread_local std::string firstError;

// Warnings and configuration notes are not counted, since marks() gives up a page's text on a
// single counted error. Only the first message is kept.
void onPopplerError(ErrorCategory category, Goffset position, const char* message) {
  static_cast<void>(position);
  if (category == errSyntaxWarning || category == errConfig || category == errCommandLine) return;
  if (errorsSeen++ == 0) firstError = message ? message : "";
}

// Must run before a PDFDoc is made. The parameters and the callback belong to the whole process,
// so call_once keeps a second job's thread from replacing them while the first is reading.
void startPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    globalParams = std::make_unique<GlobalParams>();
    setErrorCallback(onPopplerError);
  });
}

// Called before each open and each page, so that an error on one page is not blamed on the next.
void clearErrors() {
  errorsSeen = 0;
  firstError.clear();
}

// The characters of an embedded TrueType font by glyph, from its own Unicode cmap: what a CID
// font without a ToUnicode map (Identity-H, glyph numbers for codes) says its glyphs are.
using GlyphCharacters = std::unordered_map<int, char32_t>;

// An empty result means that no character could be learned; the glyphs then come out as 0 and the
// page must be drawn.
GlyphCharacters charactersOfFont(GfxFont& font, XRef* xref) {
  GlyphCharacters characters;
  const std::optional<std::vector<unsigned char>> file = font.readEmbFontFile(xref);
  if (!file) return characters;
  const std::unique_ptr<FoFiTrueType> trueType =
      FoFiTrueType::make(file->data(), static_cast<int>(file->size()));
  if (!trueType) return characters;
  // Windows Unicode tables are tried first, the 16-bit one before the full one, then the Unicode
  // platform's own.
  int cmap = trueType->findCmap(3, 1);
  if (cmap < 0) cmap = trueType->findCmap(3, 10);
  if (cmap < 0) cmap = trueType->findCmap(0, 3);
  if (cmap < 0) return characters;
  for (char32_t code = 0x20; code < 0x10000; ++code) {
    const int glyph = trueType->mapCodeToGID(cmap, code);
    // Glyph 0 is the missing glyph and is skipped. Where several codes share a glyph the lowest
    // stays: if U+0020 and U+00A0 both map to glyph 3, glyph 3 is a plain space.
    if (glyph > 0) characters.try_emplace(glyph, code);
  }
  return characters;
}

// Case counts, and the word may stand anywhere: "ABCDEF+Arial-BoldMT" says "Bold", while
// "arial-bold" does not.
bool nameSays(const std::string& name, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

// How far the page's run may go before it is given up.
struct Stop {
  const std::function<bool()>* stop = nullptr;
  std::chrono::steady_clock::time_point deadline;
  bool timedOut = false;
  // Poppler calls this while it works through a page, and true makes it give up. A passed deadline
  // is remembered in timedOut, which lets the caller tell a timeout from a requested stop.
  static bool check(void* data) {
    auto* self = static_cast<Stop*>(data);
    if (std::chrono::steady_clock::now() > self->deadline) self->timedOut = true;
    return self->timedOut || (self->stop && *self->stop && (*self->stop)());
  }
};

// Collects a page's marks as poppler's interpreter draws them, in points from the top left.
class MarksReader : public OutputDev {
 public:
  MarksReader(XRef* xref, std::map<Ref, GlyphCharacters>& fonts, PdfPageMarks& page)
      : xref_(xref), fontCharacters_(fonts), page_(page) {}

  // Puts y = 0 at the top with y growing downwards, which the tests for upright text and for a
  // letter's middle rely on.
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  // Type 3 glyphs then arrive at drawChar, where they are turned down, instead of being run as
  // little drawings.
  bool interpretType3Chars() override { return false; }
  // Images and paths have to be reported too, or a page with a picture would pass as plain text.
  bool needNonText() override { return true; }

  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                double originY, CharCode code, int nBytes, const Unicode* u, int uLen) override {
    static_cast<void>(originX);
    static_cast<void>(originY);
    static_cast<void>(nBytes);
    // The PDF's text render mode: 0 fills, 1 strokes, 2 does both, 3 is invisible, and 4 to 7 do
    // the same while adding the text to the clip.
    const int render = state->getRender() & 7;
    if (render == 3) return;  // invisible: a scan's words under its image
    const std::shared_ptr<GfxFont>& font = state->getFont();
    if (!font) return doubt("a glyph has no font");
    if (font->getType() == fontType3) return doubt("it has glyphs drawn as pictures (Type 3)");
    if (render >= 4) return doubt("its text clips a drawing");
    // Upright on the page: the text's axes along the page's, neither turned nor slanted.
    const double* t = state->getTextMat();
    const double* m = state->getCTM();
    // The text matrix times the page's matrix. Upright text with text matrix (1 0 0 1) and page
    // matrix (1 0 0 -1) gives a = 1, d = -1 and b = c = 0; d is negative because y runs down. A
    // quarter turn gives a = 0 and is refused. Slant is measured against a, so the tolerance does
    // not depend on the letter size.
    const double a = t[0] * m[0] + t[1] * m[2], b = t[0] * m[1] + t[1] * m[3];
    const double c = t[2] * m[0] + t[3] * m[2], d = t[2] * m[1] + t[3] * m[3];
    if (a <= 0 || d >= 0 || std::abs(b) > 1e-3 * a || std::abs(c) > 1e-3 * a) {
      return doubt("it has turned or slanted text");
    }
    // What a reader would not see must not print: white or see-through letters, and letters
    // a clip cuts off.
    if (render == 0 || render == 2) {
      GfxGray gray = 0;
      state->getFillGray(&gray);
      if (colToDbl(gray) > 0.9) return doubt("it has white text");
      if (state->getFillOpacity() < 0.5) return doubt("it has see-through text");
    }
    PdfGlyph glyph;
    state->transform(x, y, &glyph.x, &glyph.y);
    // The advance is a distance, so it goes through the matrix without the page's offset.
    double ax = 0, ay = 0;
    state->transformDelta(dx, dy, &ax, &ay);
    // A letter is shown when its middle is inside the clip: a clip to the page's printable
    // area, as CUPS's own pdftopdf makes, cuts nothing of a letter that the printer prints.
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    state->getClipBBox(&xMin, &yMin, &xMax, &yMax);
    const double size = state->getTransformedFontSize();
    // The glyph's y is its baseline, and up is smaller: at size 12 with the baseline at 100, the
    // middle is taken at 96. The test below allows one point beyond the clip on each side.
    const double middleX = glyph.x + ax / 2, middleY = glyph.y - size / 3;
    if (middleX < xMin - 1 || middleX > xMax + 1 || middleY < yMin - 1 || middleY > yMax + 1) {
      return doubt("part of its text is clipped away");
    }
    glyph.advance = ax;
    glyph.size = size;
    // Text both filled and stroked counts as bold, since the outline thickens its letters.
    glyph.font = fontIndex(font, render == 2);
    glyph.character = characterOf(font, code, u, uLen);
    // Checked before the glyph is stored, so a stored glyph always has a character.
    if (glyph.character == 0) return doubt("a glyph's character is not in the PDF");
    page_.glyphs.push_back(glyph);
  }

  void stroke(GfxState* state) override {
    if (!straightRule(state, state->getTransformedLineWidth())) {
      doubt("it has drawn lines other than straight rules");
    }
  }
  // The two fill rules differ only where a path overlaps itself or has holes, and a path taken as
  // a rule is a single line or rectangle.
  void fill(GfxState* state) override { filled(state); }
  void eoFill(GfxState* state) override { filled(state); }

  void drawImageMask(GfxState*, Object*, Stream*, int, int, bool, bool, bool) override {
    doubt("it has an image");
  }
  void setSoftMaskFromImageMask(GfxState*, Object*, Stream*, int, int, bool, bool,
                                double*) override {
    doubt("it has an image");
  }
  // Nothing to do: setting the mask has already recorded the doubt.
  void unsetSoftMaskFromImageMask(GfxState*, double*) override {}
  void drawImage(GfxState*, Object*, Stream*, int, int, GfxImageColorMap*, bool, const int*,
                 bool) override {
    doubt("it has an image");
  }
  void drawMaskedImage(GfxState*, Object*, Stream*, int, int, GfxImageColorMap*, bool, Stream*, int,
                       int, bool, bool) override {
    doubt("it has an image");
  }
  void drawSoftMaskedImage(GfxState*, Object*, Stream*, int, int, GfxImageColorMap*, bool, Stream*,
                           int, int, GfxImageColorMap*, bool) override {
    doubt("it has an image");
  }

 private:
  // The first reason is kept and reading goes on; later doubts do not replace it.
  void doubt(const char* why) {
    if (page_.mustDraw.empty()) page_.mustDraw = why;
  }

  int fontIndex(const std::shared_ptr<GfxFont>& font, bool strokedToo) {
    // Glyphs come in runs of one font: the last one's entry is looked up once.
    if (font == lastFont_ && strokedToo == lastStroked_) return lastFontIndex_;
    lastFont_ = font;
    lastStroked_ = strokedToo;
    // The cached index stays right because page_.fonts only grows.
    lastFontIndex_ = newFontIndex(*font, strokedToo);
    return lastFontIndex_;
  }

  int newFontIndex(GfxFont& font, bool strokedToo) {
    const std::string name = font.getName() ? *font.getName() : std::string();
    PdfFont entry;
    entry.name = name;
    // Signs of bold are taken from wherever they are found, as a font's flags, weight and name
    // need not agree.
    entry.bold = font.isBold() || font.getWeight() >= GfxFont::W600 ||
                 nameSays(name, {"Bold", "Black", "Heavy", "Semibold", "Demi"}) || strokedToo;
    entry.italic = font.isItalic() || nameSays(name, {"Italic", "Oblique"});
    // Two font objects with the same name and style share one entry, so subsets of a face that
    // carry the same name are not told apart.
    for (std::size_t i = 0; i < page_.fonts.size(); ++i) {
      const PdfFont& f = page_.fonts[i];
      if (f.name == entry.name && f.bold == entry.bold && f.italic == entry.italic) {
        return static_cast<int>(i);
      }
    }
    page_.fonts.push_back(entry);
    return static_cast<int>(page_.fonts.size() - 1);
  }

  char32_t characterOf(const std::shared_ptr<GfxFont>& shared, CharCode code, const Unicode* u,
                       int uLen) {
    GfxFont& font = *shared;
    // A CID TrueType font without a ToUnicode map: its codes are glyph numbers through its
    // CIDToGIDMap, and the font's own cmap says which character each glyph draws.
    if (font.isCIDFont() && !font.hasToUnicodeCMap() &&
        (font.getType() == fontCIDType2 || font.getType() == fontCIDType2OT)) {
      auto& cid = static_cast<GfxCIDFont&>(font);
      int glyph = static_cast<int>(code);
      // A code past the end of the map, or with no map, is itself the glyph number. With a map of
      // 100 entries, code 65 is looked up and code 200 stays glyph 200.
      if (cid.getCIDToGID() && code < cid.getCIDToGIDLen()) glyph = cid.getCIDToGID()[code];
      if (shared != lastCidFont_) {
        auto known = fontCharacters_.find(*font.getID());
        if (known == fontCharacters_.end()) {
          // A font is read on its first use in the document and found again by its object
          // reference on later pages. Even an empty result is stored, so a font without a usable
          // cmap is not parsed again.
          known = fontCharacters_.emplace(*font.getID(), charactersOfFont(font, xref_)).first;
        }
        lastCidFont_ = shared;
        // Pointing into the map is sound because std::map does not move its entries when others
        // are added.
        lastCharacters_ = &known->second;
      }
      const auto c = lastCharacters_->find(glyph);
      return c != lastCharacters_->end() ? c->second : 0;
    }
    // A symbolic font says nothing of its characters but through a ToUnicode map: its codes
    // may stand for anything, and what poppler makes of them is a guess.
    if (font.isSymbolic() && !font.hasToUnicodeCMap()) return 0;
    // Exactly one character is accepted. A ligature glyph that maps to the two letters "fi" yields
    // 0, and its page must be drawn.
    if (uLen == 1 && u && u[0] > 0) return static_cast<char32_t>(u[0]);
    return 0;
  }

  // A straight line across or down, or a rectangle thin enough to be one, is a rule.
  bool straightRule(GfxState* state, double width) {
    const GfxPath* path = state->getPath();
    if (!path || path->getNumSubpaths() != 1) return false;
    const GfxSubpath* sub = path->getSubpath(0);
    const int n = sub->getNumPoints();
    // A path of a single point adds no rule and raises no doubt.
    if (n < 2) return true;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (int i = 0; i < n; ++i) {
      // A curve's control points say little about its bounds, so a path with a curve is refused
      // outright.
      if (sub->getCurve(i)) return false;
      double x = 0, y = 0;
      state->transform(sub->getX(i), sub->getY(i), &x, &y);
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    if (n > 2) {
      // A rectangle: every point on its bounds.
      for (int i = 0; i < n; ++i) {
        double x = 0, y = 0;
        state->transform(sub->getX(i), sub->getY(i), &x, &y);
        const bool onSide = std::abs(x - x0) < 0.01 || std::abs(x - x1) < 0.01;
        const bool onEnd = std::abs(y - y0) < 0.01 || std::abs(y - y1) < 0.01;
        // A point must lie on a left or right side and on a top or bottom one, so only corners
        // pass. A triangle whose tip is in the middle of its base's span fails here.
        if (!onSide || !onEnd) return false;
      }
    }
    constexpr double kThin = 3;  // points
    const double across = x1 - x0, down = y1 - y0;
    // The rule runs along the middle, and its thickness is extent plus pen. A filled box 200 wide
    // and 0.5 high becomes a line across, 0.5 thick; a 1 point stroke straight across has down = 0
    // and thickness 1. A dot small both ways counts as a line across, because that case comes
    // first.
    if (down + width <= kThin) {
      page_.rules.push_back({x0, (y0 + y1) / 2, x1, (y0 + y1) / 2, down + width});
    } else if (across + width <= kThin) {
      page_.rules.push_back({(x0 + x1) / 2, y0, (x0 + x1) / 2, y1, across + width});
    } else {
      return false;
    }
    return true;
  }

  void filled(GfxState* state) {
    // White on the paper before anything is drawn is the paper itself.
    GfxGray gray = 0;
    state->getFillGray(&gray);
    // Once something has been recorded, a white fill might cover it, so from then on it is handled
    // like other fills.
    if (colToDbl(gray) > 0.99 && page_.glyphs.empty() && page_.rules.empty()) return;
    if (!straightRule(state, 0)) doubt("it has drawn shapes");
  }

  XRef* xref_;
  std::map<Ref, GlyphCharacters>& fontCharacters_;
  PdfPageMarks& page_;
  // The fonts of the glyphs before, held so that no other font takes their place meanwhile.
  std::shared_ptr<GfxFont> lastFont_;
  bool lastStroked_ = false;
  int lastFontIndex_ = 0;
  // Kept alive for the same reason as lastFont_: a freed font's address could be reused, and
  // lastCharacters_ would then be taken for the wrong font.
  std::shared_ptr<GfxFont> lastCidFont_;
  const GlyphCharacters* lastCharacters_ = nullptr;
};

}  // namespace

// The characters of the document's embedded fonts, read once for all its pages.
struct PdfDocument::FontCharacters {
  std::map<Ref, GlyphCharacters> byFont;
};

Result<std::unique_ptr<PdfDocument>> PdfDocument::open(const std::string& path,
                                                       const PdfLimits& limits) {
  startPoppler();
  clearErrors();
  auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
  // This has to come first: the permission and the page count mean something only for a document
  // that opened.
  if (!doc->isOk()) {
    switch (doc->getErrorCode()) {
      case errEncrypted:
        return failed("The PDF is encrypted and needs a password to be opened");
      case errOpenFile:
        return failed("The PDF's file cannot be opened");
      default:
        return failed("The document is not a PDF that can be read" +
                      (firstError.empty() ? "" : " (" + firstError + ")"));
    }
  }
  if (!doc->okToPrint()) {
    return failed("The PDF is encrypted and its owner does not allow printing it");
  }
  const int pages = doc->getNumPages();
  if (pages < 1) {
    return failed("The PDF has no pages");
  }
  // Refused here, before a page is read, so a huge document costs little more than its opening.
  if (pages > limits.mostPages) {
    return failed("The PDF has " + std::to_string(pages) + " pages, more than the " +
                  std::to_string(limits.mostPages) + " printed at most");
  }
  return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(doc), limits));
}

// pages_ is read through doc_ because the parameter has been moved from by then. That needs doc_
// to be declared before pages_ in the class, since the declaration order decides, not this list.
PdfDocument::PdfDocument(std::unique_ptr<PDFDoc> doc, const PdfLimits& limits)
    : doc_(std::move(doc)),
      fonts_(std::make_unique<FontCharacters>()),
      limits_(limits),
      pages_(doc_->getNumPages()) {}

PdfDocument::~PdfDocument() = default;

// Failures are told through mustDraw, not through a Result. When it is set, the glyphs and rules
// may cover only part of the page.
PdfPageMarks PdfDocument::marks(int page, const std::function<bool()>& stop) {
  PdfPageMarks marks;
  // A page rotated by 90 or 270 swaps its sides: a 595 x 842 crop box with rotation 90 is shown as
  // 842 x 595.
  const bool turned = doc_->getPageRotate(page) % 180 != 0;
  marks.width = turned ? doc_->getPageCropHeight(page) : doc_->getPageCropWidth(page);
  marks.height = turned ? doc_->getPageCropWidth(page) : doc_->getPageCropHeight(page);
  if (marks.width > limits_.mostSide || marks.height > limits_.mostSide) {
    marks.mustDraw = "the page is too large";
    return marks;
  }
  MarksReader reader(doc_->getXRef(), fonts_->byFont, marks);
  clearErrors();
  Stop check{&stop,
             std::chrono::steady_clock::now() + std::chrono::seconds(limits_.mostSecondsPerPage)};
  // At 72 dpi one device unit is one point, so the reader's coordinates need no scaling. The crop
  // box bounds the page, and it is run as for printing.
  doc_->displayPage(&reader, page, 72, 72, 0, false, true, true, Stop::check, &check);
  // A timeout or a stop replaces an earlier reason, because the page was then read only in part.
  // Poppler's errors speak only when the reader itself had no doubt.
  if (check.timedOut) {
    marks.mustDraw = "its text took too long to read";
  } else if (stop && stop()) {
    marks.mustDraw = "its reading was stopped";
  } else if (errorsSeen > 0 && marks.mustDraw.empty()) {
    marks.mustDraw = "it was not read cleanly (" + firstError + ")";
  }
  return marks;
}

// Fits the page to the paper when both paper sides are given, and tells in bits.fitted what was
// done. Unlike marks(), it does not look at poppler's error count: a page with faulty parts is
// returned as far as it could be drawn.
Result<PageBits> PdfDocument::draw(int page, int xDpi, int yDpi, const std::function<bool()>& stop,
                                   double paperWidth, double paperLength) {
  PageBits bits;
  const bool turned = doc_->getPageRotate(page) % 180 != 0;
  double width = turned ? doc_->getPageCropHeight(page) : doc_->getPageCropWidth(page);
  double height = turned ? doc_->getPageCropWidth(page) : doc_->getPageCropHeight(page);
  if (width > limits_.mostSide || height > limits_.mostSide) {
    char text[200];
    std::snprintf(text, sizeof text, "Page %d is %.1f x %.1f in, larger than a PDF's page may be",
                  page, width / 72, height / 72);
    return failed(text);
  }
  // Made to fit the paper, a point's rounding aside.
  int rotate = 0;
  double scale = 1;
  // An 842 x 595 page on 595 x 842 paper is turned and then fits at scale 1. A 1190 x 842 page is
  // turned to 842 x 1190, and the smaller of 595/842 and 842/1190 gives "turned a quarter and
  // scaled to 70%".
  if (paperWidth > 0 && paperLength > 0 && (width > paperWidth + 1 || height > paperLength + 1)) {
    if (width > height && paperWidth < paperLength) {
      rotate = 90;
      std::swap(width, height);
      bits.fitted = "turned a quarter";
    }
    scale = std::min({1.0, paperWidth / width, paperLength / height});
    if (scale < 1) {
      bits.fitted += std::string(bits.fitted.empty() ? "" : " and ") + "scaled to " +
                     std::to_string(static_cast<int>(scale * 100)) + "%";
    }
  }
  // Checked before drawing, since the bitmap takes a byte a pixel. A 612 x 792 page at 360 dpi is
  // 3060 x 3960, about 12.1 million. Computing in double keeps large products from overflowing an
  // int.
  const double pixels =
      std::ceil(width * scale * xDpi / 72) * std::ceil(height * scale * yDpi / 72);
  if (pixels > static_cast<double>(limits_.mostPixels)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Page %d is %.1f x %.1f in, too large to draw (%.0f million pixels at "
                  "%d x %d dpi, %lld million at most)",
                  page, width / 72, height / 72, pixels / 1e6, xDpi, yDpi,
                  static_cast<long long>(limits_.mostPixels / 1'000'000));
    return failed(text);
  }
  // Made at the first page and kept for the later ones, so startDoc runs once and what the device
  // has cached of the fonts can be reused.
  if (!drawing_) {
    SplashColor white{255, 255, 255, 255};
    drawing_ = std::make_unique<SplashOutputDev>(splashModeMono8, 1, false, white);
    // Edges sharp, as the printer's dots are: no gray to dither at a letter's edge.
    drawing_->setFontAntialias(false);
    drawing_->setVectorAntialias(false);
    drawing_->startDoc(doc_.get());
  }
  clearErrors();
  Stop check{&stop,
             std::chrono::steady_clock::now() + std::chrono::seconds(limits_.mostSecondsPerPage)};
  // Scaling is done through the resolution, so letters are drawn at their final size rather than
  // shrunk as pixels. The quarter turn comes on top of the page's own rotation.
  doc_->displayPage(drawing_.get(), page, xDpi * scale, yDpi * scale, rotate, false, true, true,
                    Stop::check, &check);
  // Both checks come before the bitmap is used: after an early end it holds only part of the page.
  if (check.timedOut) {
    return failed("Page " + std::to_string(page) + " took too long to draw");
  }
  if (stop && stop()) {
    return failed("Stopped");
  }
  SplashBitmap* bitmap = drawing_->getBitmap();
  if (!bitmap) {
    return failed("Page " + std::to_string(page) + " cannot be drawn");
  }
  bits.width = bitmap->getWidth();
  bits.height = bitmap->getHeight();
  // Eight dots a byte, rounded up: 3060 dots take 383 bytes.
  bits.bytesPerRow = (bits.width + 7) / 8;
  // The zeros matter, because ditherRow only sets bits and leaves white dots untouched.
  bits.bits.assign(
      static_cast<std::size_t>(bits.bytesPerRow) * static_cast<std::size_t>(bits.height), 0);
  const std::uint8_t* gray = bitmap->getDataPtr();
  for (int y = 0; y < bits.height; ++y) {
    // The source rows are stepped by the bitmap's own row size, which need not equal its width.
    // Passing y keeps the dither pattern continuous from row to row.
    ditherRow(gray + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap->getRowSize()),
              bits.width, y,
              bits.bits.data() +
                  static_cast<std::size_t>(y) * static_cast<std::size_t>(bits.bytesPerRow));
  }
  return bits;
}

// Sets a 1 for each black dot, the leftmost in a byte's highest bit; `bits` must be zeroed and
// hold (width + 7) / 8 bytes. The pattern is tied to the position on the page, so an even gray of
// 128 blackens 32 of each 64 dots, those with an order of 32 or more.
void ditherRow(const std::uint8_t* gray, int width, int y, std::uint8_t* bits) {
  // Bayer's 8 x 8 order: thresholds 2 to 254, so that 0 is always black and 255 never.
  static constexpr std::uint8_t kOrder[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
      {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
      {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  const std::uint8_t* order = kOrder[y & 7];
  for (int x = 0; x < width; ++x) {
    // At x = 9, y = 0 the order is 32 and the threshold 130: a gray of 100 is below it, so bit
    // 0x40 of byte 1 is set.
    const int threshold = order[x & 7] * 4 + 2;
    if (gray[x] < threshold) bits[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
}

}  // namespace quill::printer_app
