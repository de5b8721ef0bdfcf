#include "preview/document_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "escp/interpreter.h"
#include "platform/code_pages.h"
#include "platform/preview_files.h"
#include "preview/page_layout.h"
#include "support/files.h"
#include "support/png_picture.h"
#include "support/scratch_dir.h"
#include "support/script_run.h"

namespace quill::preview {
namespace {

using testing::readFile;

using escp::Glyph;
using escp::Page;
using escp::Typeface;
using testing::PngPicture;
using testing::ScratchDir;

constexpr int kInch = escp::kUnitsPerInch;

struct LineStyle {
  int pitch = 10;
  Typeface face = Typeface::Draft;
  std::uint16_t style = 0;
  int widthFactor = 1;
  int heightFactor = 1;
};

// The interpreter's advance for a glyph of the style: the pitch's cell, condensed, doubled.
int advanceOf(const LineStyle& s) {
  double cell = static_cast<double>(kInch) / s.pitch;
  if (s.style & escp::kCondensed) cell = s.pitch == 12 ? kInch / 20.0 : kInch / (120.0 / 7);
  return static_cast<int>(std::lround(cell * s.widthFactor));
}

// A line of text as the printer puts it: glyph after glyph from x, each its advance on.
void addLine(Page& page, std::u32string_view text, int x, int y, const LineStyle& s = {}) {
  for (char32_t c : text) {
    Glyph g;
    g.x = x;
    g.y = y;
    g.character = c;
    g.code = static_cast<std::uint8_t>(c < 0x100 ? c : '?');
    g.face = s.face;
    g.pitch = static_cast<std::uint8_t>(s.pitch);
    g.widthFactor = static_cast<std::uint8_t>(s.widthFactor);
    g.heightFactor = static_cast<std::uint8_t>(s.heightFactor);
    g.style = s.style;
    g.advance = advanceOf(s);
    g.height = kInch * 24 / 180 * s.heightFactor;
    page.glyphs.push_back(g);
    x += g.advance;
  }
}

Page letterPage() {
  Page page;
  page.width = kInch * 17 / 2;
  page.length = kInch * 11;
  return page;
}

std::string pdfText(const std::string& pdf, int page) {
  return testing::toolOutput("/usr/bin/pdftotext", {"-layout", "-f", std::to_string(page), "-l",
                                                    std::to_string(page), pdf, "-"});
}

class DocumentWriterTest : public ::testing::Test {
 protected:
  FontBook fonts;
  ScratchDir dir;
};

// Every typeface and style reads back as the text printed, page by page, each page at its own
// paper size.
TEST_F(DocumentWriterTest, APdfReadsBackAsPrintedAtThePapersSize) {
  const std::string pdf = dir.file("print.pdf");
  DocumentWriter writer(fonts, Format::Pdf, pdf);
  Page first = letterPage();
  int y = kInch / 2;
  const Typeface faces[] = {Typeface::Roman,    Typeface::SansSerif, Typeface::Courier,
                            Typeface::Prestige, Typeface::Script,    Typeface::OcrB,
                            Typeface::OcrA,     Typeface::Orator,    Typeface::Draft};
  for (Typeface face : faces) {
    addLine(first, U"illicit Wm mm 0123", kInch / 4, y, {10, face});
    y += kInch / 6;
  }
  const std::uint16_t styles[] = {escp::kEmphasized,
                                  escp::kDoubleStrike,
                                  escp::kItalic,
                                  escp::kUnderline,
                                  escp::kOutline,
                                  escp::kShadow,
                                  escp::kOutline | escp::kShadow};
  for (std::uint16_t style : styles) {
    addLine(first, U"Styled line", kInch / 4, y, {12, Typeface::Roman, style});
    y += kInch / 6;
  }
  addLine(first, U"Wide", kInch / 4, y, {10, Typeface::Courier, 0, 2, 2});
  ASSERT_TRUE(writer.addPage(first));
  Page second;
  second.width = kInch * 8;
  second.length = kInch * 12;
  addLine(second, U"Gr\u00fc\u00dfe \u2500\u2500 caf\u00e9", kInch / 4, kInch, {15});
  ASSERT_TRUE(writer.addPage(second));
  EXPECT_FALSE(::access(pdf.c_str(), F_OK) == 0) << "the file appeared before it was whole";
  ASSERT_TRUE(writer.finish()) << writer.failure()->reason;

  const std::string info = testing::toolOutput("/usr/bin/pdfinfo", {"-f", "1", "-l", "2", pdf});
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    1 size:  612 x 792 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  576 x 864 pts"), std::string::npos) << info;

  std::istringstream lines(pdfText(pdf, 1));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line != "\f") got.push_back(line.substr(start));
  }
  std::vector<std::string> expected(std::size(faces), "illicit Wm mm 0123");
  expected.insert(expected.end(), std::size(styles), "Styled line");
  expected.push_back("Wide");
  EXPECT_EQ(got, expected);
  EXPECT_NE(pdfText(pdf, 2).find("Gr\u00fc\u00dfe \u2500\u2500 caf\u00e9"), std::string::npos);

  // The letters are glyphs of fonts, not pictures of them.
  const std::string fontsUsed = testing::toolOutput("/usr/bin/pdffonts", {pdf});
  EXPECT_NE(fontsUsed.find("Type 3"), std::string::npos) << fontsUsed;
  EXPECT_EQ(testing::toolOutput("/usr/bin/pdfimages", {"-list", pdf}).find("image"),
            std::string::npos);
}

// A glyph that stands apart from the one before it in the same style, after HT or ESC $, is a
// text position of its own: pdftotext reads it as a word of its own where it printed.
TEST_F(DocumentWriterTest, APdfGlyphAfterATabOrAMoveStandsWhereItPrinted) {
  // ESC $ 180/60 in; then 12 cpi.
  constexpr char kStream[] =
      "AB\tCD\x1B$\xB4\x00"
      "EF\r\n\x1BM\tGH\f";
  const std::string stream(kStream, sizeof kStream - 1);
  const std::vector<Page> pages =
      escp::interpret({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
  ASSERT_EQ(pages.size(), 1u);
  const std::string pdf = dir.file("moves.pdf");
  DocumentWriter writer(fonts, Format::Pdf, pdf);
  ASSERT_TRUE(writer.addPage(pages[0]));
  ASSERT_TRUE(writer.finish());
  const std::string boxes = testing::toolOutput("/usr/bin/pdftotext", {"-bbox", pdf, "-"});
  // Each word and the x of its left edge, in points.
  std::map<std::string, double> words;
  for (std::size_t at = boxes.find("<word "); at != std::string::npos;
       at = boxes.find("<word ", at + 1)) {
    const std::size_t xMin = boxes.find("xMin=\"", at) + 6;
    const std::size_t text = boxes.find('>', at) + 1;
    words[boxes.substr(text, boxes.find('<', text) - text)] = std::stod(boxes.substr(xMin));
  }
  // The left margin is 1/4 in (18 points); a tab stop every 8 columns; ESC $ from the margin.
  const std::map<std::string, double> expected = {
      {"AB", 18}, {"CD", 18 + 8 * 7.2}, {"EF", 18 + 3 * 72}, {"GH", 18 + 8 * 6}};
  ASSERT_EQ(words.size(), expected.size()) << boxes;
  for (const auto& [word, x] : expected) {
    ASSERT_TRUE(words.contains(word)) << boxes;
    EXPECT_NEAR(words[word], x, 0.5) << word;
  }
}

// The PDF and the PNG of a page are one picture: every face and style, underlines and dots, drawn
// by poppler from the PDF and by cairo into the PNG, differ at most at the letters' edges.
TEST_F(DocumentWriterTest, ThePdfAndThePngOfAPageAreOnePicture) {
  Page page = letterPage();
  int y = kInch / 2;
  for (const TypefaceFonts& face : typefaceFonts()) {
    addLine(page, U"Quick brown fox 0123 \u2500\u2502", kInch / 4, y, {10, face.face});
    y += kInch / 6;
  }
  const int kOutlineShadow = escp::kOutline | escp::kShadow;
  for (int style : {+escp::kEmphasized, +escp::kDoubleStrike, +escp::kItalic, +escp::kUnderline,
                    +escp::kOutline, +escp::kShadow, kOutlineShadow, +escp::kSuperscript,
                    +escp::kSubscript, +escp::kCondensed}) {
    addLine(page, U"Styled line", kInch / 4, y,
            {12, Typeface::Roman, static_cast<std::uint16_t>(style)});
    y += kInch / 6;
  }
  addLine(page, U"Wide", kInch / 4, y, {10, Typeface::SansSerif, 0, 2, 2});
  escp::BitImage image{kInch * 5, kInch, kInch / 180, kInch / 180, 24, {}};
  for (int i = 0; i < 180; ++i) {
    for (int b = 0; b < 3; ++b) image.columns.push_back(static_cast<std::uint8_t>(i * 37 + b * 91));
  }
  page.images.push_back(image);
  for (Format format : {Format::Pdf, Format::Png}) {
    DocumentWriter writer(fonts, format, dir.file(format == Format::Pdf ? "one.pdf" : "one.png"));
    ASSERT_TRUE(writer.addPage(page));
    ASSERT_TRUE(writer.finish());
  }
  testing::toolOutput("/usr/bin/pdftoppm", {"-r", "180", "-png", "-singlefile", dir.file("one.pdf"),
                                            dir.file("fromPdf")});
  PngPicture png(dir.file("one.png")), pdf(dir.file("fromPdf.png"));
  ASSERT_TRUE(png.loaded() && pdf.loaded());
  ASSERT_EQ(png.width(), pdf.width());
  ASSERT_EQ(png.height(), pdf.height());
  // Ink in one where the other has none within a pixel, or none where it has ink all round.
  auto around = [](const PngPicture& p, int x, int y) {
    int ink = 0;
    for (int j = -1; j <= 1; ++j) {
      for (int i = -1; i <= 1; ++i) ink += p.ink(x + i, y + j) ? 1 : 0;
    }
    return ink;
  };
  long inked = 0, differ = 0;
  for (int y = 0; y < png.height(); ++y) {
    for (int x = 0; x < png.width(); ++x) {
      if (png.ink(x, y)) ++inked;
      const int a = around(png, x, y), b = around(pdf, x, y);
      if ((png.ink(x, y) && b == 0) || (pdf.ink(x, y) && a == 0) || (!png.ink(x, y) && b == 9) ||
          (!pdf.ink(x, y) && a == 9)) {
        ++differ;
      }
    }
  }
  ASSERT_GT(inked, 10000);
  EXPECT_LT(differ, inked / 200) << "of " << inked << " pixels of ink";
}

struct WidthCase {
  const char* what;
  LineStyle style;
  double cpi;  // the characters per inch the line must come out at
};

// A line of 40 full blocks is 40 cells wide: the pitch, condensed and double width each give
// the printer's width on paper.
TEST_F(DocumentWriterTest, APngLineOf40CharactersIsAsWideAsThePitchMakesIt) {
  const WidthCase cases[] = {
      {"10 cpi", {10}, 10},
      {"12 cpi", {12}, 12},
      {"15 cpi", {15}, 15},
      {"10 cpi condensed", {10, Typeface::Draft, escp::kCondensed}, 120.0 / 7},
      {"12 cpi condensed", {12, Typeface::Draft, escp::kCondensed}, 20},
      {"10 cpi double width", {10, Typeface::Draft, 0, 2}, 5},
      {"12 cpi condensed double width", {12, Typeface::Draft, escp::kCondensed, 2}, 10},
      {"Roman 10 cpi", {10, Typeface::Roman}, 10},
  };
  const std::string png = dir.file("widths.png");
  Page page = letterPage();
  int y = kInch / 4;
  for (const WidthCase& c : cases) {
    addLine(page, std::u32string(40, U'\u2588'), kInch / 4, y, c.style);
    y += kInch / 3;
  }
  DocumentWriter writer(fonts, Format::Png, png);
  ASSERT_TRUE(writer.addPage(page));
  ASSERT_TRUE(writer.finish());
  PngPicture picture(png);
  ASSERT_TRUE(picture.loaded());
  EXPECT_EQ(picture.width(), 1530);  // 8.5 in at 180 dpi
  EXPECT_EQ(picture.height(), 1980);
  y = kInch / 4;
  for (const WidthCase& c : cases) {
    const int top = y * 180 / kInch;
    const auto ink = picture.inkIn(0, top, picture.width() - 1, top + 20);
    ASSERT_TRUE(ink) << c.what;
    EXPECT_NEAR(ink->width(), 40 * 180 / c.cpi, 3) << c.what;
    EXPECT_NEAR(ink->left, 45, 2) << c.what << ": the line starts at 1/4 in";
    y += kInch / 3;
  }
}

// Rows 1/6 in and 1/8 in apart stand 30 and 22.5 pixels apart at 180 dpi; double height
// doubles the letters; a subscript sits lower than a superscript.
TEST_F(DocumentWriterTest, APngPlacesRowsAndSizesWhereThePageSays) {
  const std::string png = dir.file("rows.png");
  Page page = letterPage();
  // Each row's letter in a column of its own, so that no row's ink reaches into the next's.
  for (int row = 0; row < 4; ++row) {
    addLine(page, U"E", kInch / 4 + row * kInch / 4, kInch + row * kInch / 6);
    addLine(page, U"E", kInch * 2 + row * kInch / 4, kInch + row * kInch / 8);
  }
  addLine(page, U"E", kInch * 4, kInch, {10, Typeface::Draft});
  addLine(page, U"E", kInch * 4 + kInch / 2, kInch, {10, Typeface::Draft, 0, 1, 2});
  addLine(page, U"E", kInch * 5, kInch, {10, Typeface::Draft, escp::kSuperscript});
  addLine(page, U"E", kInch * 5 + kInch / 2, kInch, {10, Typeface::Draft, escp::kSubscript});
  // ESC X's 21 points: twice the head's 10.5.
  addLine(page, U"H", kInch * 6, kInch * 3, {10, Typeface::Roman});
  page.glyphs.back().halfPoints = 42;
  // The same capital at every pitch and in every face.
  const Typeface faces[] = {Typeface::Roman,    Typeface::SansSerif, Typeface::Courier,
                            Typeface::Prestige, Typeface::OcrB,      Typeface::Draft};
  for (int i = 0; i < 6; ++i) {
    addLine(page, U"H", kInch / 2 + i * kInch / 3, kInch * 3,
            {i % 3 == 0   ? 10
             : i % 3 == 1 ? 12
                          : 15,
             faces[i]});
  }
  DocumentWriter writer(fonts, Format::Png, png);
  ASSERT_TRUE(writer.addPage(page));
  ASSERT_TRUE(writer.finish());
  PngPicture picture(png);
  ASSERT_TRUE(picture.loaded());

  auto rowTops = [&](int left) {
    std::vector<int> tops;
    for (int row = 0; row < 4; ++row) {
      const auto ink = picture.inkIn(left + row * 45, 150, left + row * 45 + 40, 300);
      tops.push_back(ink ? ink->top : -1);
    }
    return tops;
  };
  const std::vector<int> sixths = rowTops(45), eighths = rowTops(360);
  for (int row = 1; row < 4; ++row) {
    EXPECT_EQ(sixths[row] - sixths[0], row * 30) << "1/6 in, row " << row;
    EXPECT_NEAR(eighths[row] - eighths[0], row * 22.5, 1) << "1/8 in, row " << row;
  }
  const auto normal = picture.inkIn(720, 120, 760, 260);
  const auto tall = picture.inkIn(810, 120, 850, 260);
  const auto super = picture.inkIn(900, 120, 940, 260);
  const auto sub = picture.inkIn(990, 120, 1030, 260);
  ASSERT_TRUE(normal && tall && super && sub);
  // A capital stands within the 24 dots of the head: 16 of them, 16 pixels at 180 dpi, its top
  // two dots below the head's; double height doubles it up from the same baseline.
  EXPECT_NEAR(normal->height(), 16, 1);
  EXPECT_NEAR(normal->top, 182, 1);
  EXPECT_NEAR(tall->height(), 2 * normal->height(), 2);
  EXPECT_NEAR(tall->bottom, normal->bottom, 1);
  EXPECT_EQ(tall->width(), normal->width());
  EXPECT_LT(super->height(), normal->height());
  EXPECT_NEAR(super->height(), sub->height(), 1);
  EXPECT_LT(super->top, normal->top + 1);
  EXPECT_GT(sub->bottom, normal->bottom);
  const auto large = picture.inkIn(1070, 440, 1140, 620);
  ASSERT_TRUE(large);
  EXPECT_NEAR(large->height(), 32, 1);
  EXPECT_NEAR(large->bottom, 540 + 18, 1) << "on the line's baseline";
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const auto capital = picture.inkIn(90 + i * 60, 500, 90 + i * 60 + 50, 620);
    ASSERT_TRUE(capital);
    EXPECT_NEAR(capital->height(), 16, 1);
  }
}

// Bold and double-strike put more ink down than plain print, the second strike a dot row
// lower; an outline letter is hollow; a shadow lies to the lower right.
TEST_F(DocumentWriterTest, StylesDrawAsThePrinterDrawsThem) {
  const std::string png = dir.file("styles.png");
  Page page = letterPage();
  const std::uint16_t styles[] = {0,
                                  escp::kEmphasized,
                                  escp::kDoubleStrike,
                                  escp::kOutline,
                                  escp::kShadow,
                                  escp::kUnderline,
                                  escp::kStrikethrough,
                                  escp::kOverscore,
                                  escp::kOverscore | escp::kDoubleScore};
  int x = kInch / 2;
  for (std::uint16_t style : styles) {
    addLine(page, U"M", x, kInch, {10, Typeface::Draft, style});
    x += kInch / 2;
  }
  // 720 dpi: a dot row of 1/180 in is 4 pixels.
  DocumentWriter writer(fonts, Format::Png, png, {720});
  ASSERT_TRUE(writer.addPage(page));
  ASSERT_TRUE(writer.finish());
  PngPicture picture(png);
  ASSERT_TRUE(picture.loaded());
  auto region = [](int i) { return std::pair{360 + i * 360, 680}; };
  auto inkOf = [&](int i) {
    long dark = 0;
    const auto [left, top] = region(i);
    for (int y = top; y < top + 300; ++y) {
      for (int x = left; x < left + 340; ++x) dark += picture.ink(x, y) ? 1 : 0;
    }
    return dark;
  };
  auto boxOf = [&](int i) {
    const auto [left, top] = region(i);
    return picture.inkIn(left, top, left + 339, top + 299).value_or(testing::InkBox{});
  };
  const long plain = inkOf(0);
  ASSERT_GT(plain, 1000);
  EXPECT_GT(inkOf(1), plain * 11 / 10) << "emphasized";
  EXPECT_NEAR(boxOf(2).height() - boxOf(0).height(), 4, 1) << "double-strike";
  EXPECT_LT(inkOf(3), plain * 9 / 10) << "an outline letter is hollow";
  EXPECT_NEAR(boxOf(4).right - 4 * 360 - boxOf(0).right, 8, 2) << "the shadow lies to the right";
  EXPECT_NEAR(boxOf(4).bottom - boxOf(0).bottom, 8, 2) << "and below";
  EXPECT_GT(boxOf(5).width(), boxOf(0).width()) << "the underline runs the cell's width";
  EXPECT_GT(boxOf(5).bottom, boxOf(0).bottom) << "under the letter";
  // A line through the middle of the capital (between its top and bottom, 16 dots of 1/180 in:
  // 64 pixels) and one over it, the cell's width each; a double one twice as thick in ink.
  EXPECT_GT(boxOf(6).width(), boxOf(0).width()) << "the line through runs the cell's width";
  EXPECT_EQ(boxOf(6).top, boxOf(0).top) << "within the letter";
  EXPECT_EQ(boxOf(6).bottom, boxOf(0).bottom);
  EXPECT_LT(boxOf(7).top, boxOf(0).top - 4) << "the line over stands above the letter";
  EXPECT_GT(boxOf(7).width(), boxOf(0).width());
  EXPECT_LT(boxOf(8).top, boxOf(7).top) << "a double one has its second line higher";
}

// Prestige's font draws brackets as slashes: they are drawn by a font that has them, and a
// bracket is no slash.
TEST_F(DocumentWriterTest, PrestigeDrawsItsBrackets) {
  Page page = letterPage();
  const std::u32string text = U"/ ( ) [ ] { }";
  addLine(page, text, kInch / 4, kInch, {10, Typeface::Prestige});
  const std::string png = dir.file("brackets.png");
  DocumentWriter writer(fonts, Format::Png, png, {.dpi = 360});
  ASSERT_TRUE(writer.addPage(page));
  ASSERT_TRUE(writer.finish());
  const PngPicture picture(png);
  ASSERT_TRUE(picture.loaded());
  // Each character's cell: 36 pixels from 90 across, the line's 48 from 360 down.
  auto cell = [&](int i) {
    std::vector<bool> ink;
    for (int y = 360; y < 408; ++y) {
      for (int x = 90 + 36 * i; x < 126 + 36 * i; ++x) ink.push_back(picture.ink(x, y));
    }
    return ink;
  };
  auto differing = [](const std::vector<bool>& a, const std::vector<bool>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
  };
  const std::vector<bool> slash = cell(0);
  for (int i = 2; i < static_cast<int>(text.size()); i += 2) {
    SCOPED_TRACE(static_cast<char>(text[i]));
    EXPECT_GT(differing(cell(i), slash), 40);
  }
  // An opening bracket is the closing one's mirror, where a slash is no one's.
  EXPECT_GT(differing(cell(2), cell(4)), 40);
}

// Every character of every table the printer has draws ink in every typeface, its own font's
// or, where that lacks it, the fixed face's.
TEST_F(DocumentWriterTest, EveryTablesCharactersDrawInEveryTypeface) {
  const std::string png = dir.file("tables.png");
  DocumentWriter writer(fonts, Format::Png, png);
  std::vector<std::vector<char32_t>> lines;  // of each page, the same for every face
  for (const code_pages::CodePageInfo& table : code_pages::all()) {
    for (int half = 0; half < 2; ++half) {
      std::vector<char32_t> line;
      for (int code = 128 + half * 64; code < 192 + half * 64; ++code) {
        const char32_t c = code_pages::upperHalf(table.page, static_cast<std::uint8_t>(code));
        // Blanks and the soft hyphen have no ink to draw.
        line.push_back(c == 0xA0 || c == 0xAD ? U' ' : c);
      }
      lines.push_back(line);
    }
  }
  const std::vector<TypefaceFonts>& faces = typefaceFonts();
  for (const TypefaceFonts& face : faces) {
    Page page = letterPage();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      addLine(page, std::u32string(lines[i].begin(), lines[i].end()), kInch / 4,
              static_cast<int>(i + 1) * kInch / 6, {10, face.face});
    }
    ASSERT_TRUE(writer.addPage(page));
  }
  ASSERT_TRUE(writer.finish());
  for (std::size_t f = 0; f < faces.size(); ++f) {
    SCOPED_TRACE(faces[f].name);
    const PngPicture picture(previewPagePath(png, static_cast<int>(f) + 1));
    ASSERT_TRUE(picture.loaded());
    std::string blank;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (std::size_t j = 0; j < lines[i].size(); ++j) {
        if (lines[i][j] == U' ') continue;
        // The cell: 18 pixels across from 45, the line's 30 down, and what an accent above a
        // capital reaches of the line above.
        const int x = 45 + static_cast<int>(j) * 18, y = static_cast<int>(i + 1) * 30;
        if (!picture.inkIn(x, y - 6, x + 17, y + 29)) {
          blank += " U+" + std::to_string(static_cast<unsigned>(lines[i][j]));
        }
      }
    }
    EXPECT_EQ(blank, "");
  }
}

// ESC r's colours: the PDF's letters and lines are in the ribbon's colour, the grey PNG's at its
// darkness (red as 70 % black), black ones black.
TEST_F(DocumentWriterTest, ColouredPrintIsInTheRibbonsColour) {
  Page page = letterPage();
  addLine(page, U"HHHH", kInch / 4, kInch, {10, Typeface::Draft, escp::kUnderline});
  for (Glyph& g : page.glyphs) g.colour = 5;  // red
  addLine(page, U"HHHH", kInch / 4, kInch * 2);
  // A block of cyan raster graphics at 3 in, 3 in.
  page.rasters.push_back({kInch * 3, kInch * 3, kInch / 180, kInch / 180, 16,
                          std::vector<std::uint8_t>(2 * 16, 0xFF), 2});
  const std::string pdf = dir.file("colour.pdf"), png = dir.file("colour.png");
  for (const auto& [format, file] : {std::pair{Format::Pdf, pdf}, std::pair{Format::Png, png}}) {
    DocumentWriter writer(fonts, format, file);
    ASSERT_TRUE(writer.addPage(page));
    ASSERT_TRUE(writer.finish());
  }
  testing::toolOutput("/usr/bin/pdftoppm",
                      {"-r", "180", "-png", "-singlefile", pdf, dir.file("colour-pdf")});
  const PngPicture drawn(dir.file("colour-pdf.png")), grey(png);
  ASSERT_TRUE(drawn.loaded() && grey.loaded());
  // In each line's cells (from 45 across, 72 wide; its 30 rows from 180 or 360 down): how many
  // pixels are red, and the darkest grey.
  auto look = [&](int top) {
    int red = 0, darkest = 0;
    for (int y = top; y < top + 30; ++y) {
      for (int x = 45; x < 45 + 72; ++x) {
        const std::uint32_t c = drawn.rgb(x, y);
        if ((c >> 16) >= 200 && ((c >> 8) & 0xFF) <= 60 && (c & 0xFF) <= 60) ++red;
        darkest = std::max(darkest, grey.darkness(x, y));
      }
    }
    return std::pair{red, darkest};
  };
  const auto [red, redGrey] = look(180);
  const auto [black, blackGrey] = look(360);
  EXPECT_GT(red, 100);
  EXPECT_EQ(black, 0);
  EXPECT_NEAR(redGrey, 179, 12);
  EXPECT_GE(blackGrey, 250);
  // Cyan (no red, all green and blue) in the PDF; as dark as it prints (30 %) in the PNG.
  EXPECT_EQ(drawn.rgb(548, 548), 0x00FFFFu);
  EXPECT_NEAR(grey.darkness(548, 548), 77, 3);
}

// Dots of a bit image land where its columns and rows put them, and nowhere else.
TEST_F(DocumentWriterTest, ABitImageComesBackDotForDot) {
  escp::BitImage image;
  image.x = kInch;
  image.y = kInch;
  image.columnPitch = kInch / 60;
  image.dotPitch = kInch / 60;
  image.dotsPerColumn = 24;
  // A picture of its own: dot (i, j) is set when i * j + i is odd, over 30 columns.
  auto set = [](int i, int j) { return (i * j + i) % 3 == 1; };
  for (int i = 0; i < 30; ++i) {
    std::uint8_t bytes[3] = {};
    for (int j = 0; j < 24; ++j) {
      if (set(i, j)) bytes[j / 8] |= static_cast<std::uint8_t>(0x80 >> (j % 8));
    }
    image.columns.insert(image.columns.end(), bytes, bytes + 3);
  }
  Page page = letterPage();
  page.images.push_back(image);
  const std::string png = dir.file("image.png");
  DocumentWriter writer(fonts, Format::Png, png);
  ASSERT_TRUE(writer.addPage(page));
  ASSERT_TRUE(writer.finish());
  PngPicture picture(png);
  ASSERT_TRUE(picture.loaded());
  int wrong = 0;
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 24; ++j) {
      // 1/60 in is 3 pixels: the dot's centre is the middle one.
      const bool inked = picture.ink(180 + 3 * i + 1, 180 + 3 * j + 1);
      if (inked != set(i, j)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Each dot of an 8-dot image stands apart, round, where its column and row put it: 1/60 in
// apart both ways with a dot of 1/120 in (the 24-pin's) leaves white between the rows and the
// columns, where a column drawn as one bar would be black from top to bottom; 24 dots 1/180 in
// apart overlap on paper and join.
TEST_F(DocumentWriterTest, BitImageDotsAreRoundDotsOfThePinsSize) {
  Page page = letterPage();
  page.images.push_back({kInch, kInch, kInch / 60, kInch / 60, 8, {0xFF, 0xFF, 0xFF}});
  page.images.push_back({kInch * 2, kInch, kInch / 60, kInch / 180, 24, {0xFF, 0xFF, 0xFF}});
  const std::string png = dir.file("dots.png");
  DocumentWriter writer(fonts, Format::Png, png, {.dpi = 360});
  ASSERT_TRUE(writer.addPage(page));
  ASSERT_TRUE(writer.finish());
  const PngPicture picture(png);
  ASSERT_TRUE(picture.loaded());
  // 1/60 in is 6 pixels at 360 dpi: dot (i, j) is centred at (360 + 6i + 3, 360 + 6j + 3), its
  // diameter 3 pixels.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 8; ++j) {
      SCOPED_TRACE(std::to_string(i) + ", " + std::to_string(j));
      const int x = 360 + 6 * i + 3, y = 360 + 6 * j + 3;
      EXPECT_TRUE(picture.ink(x, y));
      EXPECT_FALSE(picture.ink(x, y + 3));  // between this row and the next
      EXPECT_FALSE(picture.ink(x + 3, y));  // between this column and the next
      EXPECT_FALSE(picture.ink(x + 2, y + 2));
    }
  }
  // The 24 dots of a column, 1/180 in (2 pixels) apart, are one line 48 pixels and a dot long.
  const int x = 720 + 3;
  int inked = 0;
  for (int y = 350; y < 420; ++y) inked += picture.ink(x, y) ? 1 : 0;
  EXPECT_NEAR(inked, 48 + 1, 2);
}

// An ESC/P 2 raster page written here from a bitmap of its own, in bands of 24 rows at 360 dpi,
// each band in another of ESC .'s codings (as they are, run-length, TIFF mode), comes back from the
// PNG and from the PDF (as poppler draws it) pixel for pixel, at the place the stream put it.
TEST_F(DocumentWriterTest, AnEscP2RasterPageComesBackAsItsBitmap) {
  constexpr int kWidth = 300, kRows = 96;  // dots across, rows down
  auto set = [](int x, int y) {
    const bool frame = x == 0 || y == 0 || x == kWidth - 1 || y == kRows - 1;
    return frame || (x / 5 + y / 3) % 4 == 0 || (x > 200 && x < 260 && y > 20 && y < 70);
  };
  constexpr int kStride = (kWidth + 7) / 8;
  auto row = [&](int y) {
    std::string bytes(kStride, '\0');
    for (int x = 0; x < kWidth; ++x) {
      if (set(x, y)) bytes[x / 8] = static_cast<char>(bytes[x / 8] | (0x80 >> (x % 8)));
    }
    return bytes;
  };
  // PackBits, which ESC . 1 and TIFF mode share: runs of two or more repeated, the rest as they
  // are, 128 bytes at most each.
  auto packBits = [](const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
      std::size_t run = 1;
      while (i + run < bytes.size() && run < 128 && bytes[i + run] == bytes[i]) ++run;
      if (run >= 2) {
        out += static_cast<char>(257 - run);
        out += bytes[i];
      } else {
        out += '\0';
        out += bytes[i];
      }
      i += run;
    }
    return out;
  };
  const std::string esc = "\x1B";
  auto word = [](int n) {
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
  };
  std::string stream = esc + "@" + esc + "(G" + word(1) + '\x01' + esc + "(U" + word(1) + '\x0A';
  // 1 in from the left margin and 1 in down, in 1/360 in.
  stream += esc + "(V" + word(2) + word(360) + esc + "($" + word(4) + word(360) + word(0);
  const std::string header = std::string{'\x0A', '\x0A', '\x18'} + word(kWidth);
  for (int band = 0; band < kRows / 24; ++band) {
    const int coding = band % 3;
    if (coding == 2) {
      stream += esc + "." + '\x02' + std::string{'\x0A', '\x0A', '\x01', '\0', '\0'};
      for (int y = 0; y < 24; ++y) {
        const std::string packed = packBits(row(band * 24 + y));
        stream += '\x32' + word(static_cast<int>(packed.size())) + packed + '\x61';
      }
      stream += '\xE3';
    } else {
      std::string rows;
      for (int y = 0; y < 24; ++y) rows += row(band * 24 + y);
      stream +=
          esc + "." + static_cast<char>(coding) + header + (coding == 0 ? rows : packBits(rows));
    }
    // Back to the band's left end, as a driver returns there, and down 24 rows.
    stream += esc + "($" + word(4) + word(360) + word(0) + esc + "(v" + word(2) + word(24);
  }
  stream += "\f";
  escp::Warnings warnings;
  const std::vector<Page> pages =
      escp::interpret({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()},
                      escp::kModel24Pin, &warnings);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(warnings, escp::Warnings{});
  const std::string png = dir.file("raster.png"), pdf = dir.file("raster.pdf");
  for (const auto& [format, file] : {std::pair{Format::Png, png}, std::pair{Format::Pdf, pdf}}) {
    DocumentWriter writer(fonts, format, file, {.dpi = 360});
    ASSERT_TRUE(writer.addPage(pages[0]));
    ASSERT_TRUE(writer.finish());
  }
  testing::toolOutput("/usr/bin/pdftoppm", {"-r", "360", "-png", "-singlefile", "-aa", "no",
                                            "-aaVector", "no", pdf, dir.file("poppler")});
  for (const std::string& file : {png, dir.file("poppler.png")}) {
    SCOPED_TRACE(file);
    const PngPicture picture(file);
    ASSERT_TRUE(picture.loaded());
    // The printable area begins 1/4 in from the sheet's edge: 90 pixels, then the inch moved.
    int wrong = 0;
    for (int y = -2; y < kRows + 2; ++y) {
      for (int x = -2; x < kWidth + 2; ++x) {
        const bool dot = x >= 0 && y >= 0 && x < kWidth && y < kRows && set(x, y);
        if (picture.ink(90 + 360 + x, 360 + y) != dot) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A PNG page is grey: 8 bits where letters' edges are shades of it, 1 bit where every pixel is
// black or white (raster graphics, a blank sheet), the smaller by far; the resolution is in it.
TEST_F(DocumentWriterTest, APngPageIsGreyInAsFewBitsAsItNeeds) {
  Page text = letterPage();
  addLine(text, U"Grey edges", kInch / 4, kInch);
  Page raster = letterPage();
  raster.rasters.push_back({kInch, kInch, kInch / 180, kInch / 180, 16, {0xF0, 0x0F, 0xAA, 0x55}});
  const struct {
    const Page* page;
    int depth;
  } cases[] = {{&text, 8}, {&raster, 1}, {nullptr, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string png = dir.file("grey.png");
    DocumentWriter writer(fonts, Format::Png, png);
    if (c.page) {
      ASSERT_TRUE(writer.addPage(*c.page));
    }
    ASSERT_TRUE(writer.finish());
    const std::string bytes = readFile(png);
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(bytes[24], c.depth);  // bit depth
    EXPECT_EQ(bytes[25], 0);        // grey
    // 180 dots per inch: 7087 a metre.
    EXPECT_EQ(bytes.substr(37, 4), "pHYs");
    EXPECT_EQ(bytes.substr(41, 4), std::string("\0\0\x1B\xAF", 4));
    const PngPicture picture(png);
    ASSERT_TRUE(picture.loaded());
    EXPECT_EQ(picture.width(), 1530);
    if (c.page == &raster) {
      EXPECT_TRUE(picture.ink(180, 180));   // the first row's first dot
      EXPECT_FALSE(picture.ink(184, 180));  // its fifth
      EXPECT_TRUE(picture.ink(184, 181));
    }
  }
}

// A page's raster graphics are one image a density and colour in the PDF, and a page of more
// of them than a printer mixes draws the first kMaxRasterLayers, where each would be a picture
// of the sheet.
TEST_F(DocumentWriterTest, RasterGraphicsAreAPictureADensity) {
  Page page = letterPage();
  for (int i = 0; i < 40; ++i) {
    // Two rows at opposite corners of the sheet, 1/720 in across and 1/(720 - i) in down.
    const int pitch = 3 + i;
    page.rasters.push_back({0, 0, 3, pitch, 8, {0xFF}});
    page.rasters.push_back({kInch * 8, kInch * 10, 3, pitch, 8, {0xFF}});
  }
  page.rasters.push_back({kInch, kInch, 12, 12, 8, {0xFF}});
  page.rasters.push_back({kInch, kInch * 2, 12, 12, 8, {0x0F}});
  const std::string pdf = dir.file("layers.pdf");
  DocumentWriter writer(fonts, Format::Pdf, pdf);
  ASSERT_TRUE(writer.addPage(page));
  ASSERT_TRUE(writer.finish());
  const std::string list = testing::toolOutput("/usr/bin/pdfimages", {"-list", pdf});
  int images = 0;
  for (std::size_t at = list.find(" smask "); at != std::string::npos;
       at = list.find(" smask ", at + 1)) {
    ++images;
  }
  int masks = 0;
  for (std::size_t at = list.find("stencil"); at != std::string::npos;
       at = list.find("stencil", at + 1)) {
    ++masks;
  }
  EXPECT_EQ(images, 0);
  EXPECT_EQ(masks, static_cast<int>(kMaxRasterLayers)) << list;
}

// One file a page, FILE.png, FILE-2.png...; pages before firstPageToWrite are left alone.
TEST_F(DocumentWriterTest, PngPagesAreFilesOfTheirOwn) {
  const std::string png = dir.file("pages.PNG");
  {
    DocumentWriter writer(fonts, Format::Png, png);
    for (int i = 0; i < 3; ++i) {
      Page page = letterPage();
      addLine(page, U"page", kInch, kInch);
      ASSERT_TRUE(writer.addPage(page));
    }
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(writer.pageCount(), 3);
  }
  for (const char* name : {"pages.PNG", "pages-2.PNG", "pages-3.PNG"}) {
    EXPECT_TRUE(PngPicture(dir.file(name)).loaded()) << name;
  }
  std::ofstream(dir.file("pages.PNG"), std::ios::trunc) << "kept";
  DocumentWriter again(fonts, Format::Png, png, {180, 2});
  ASSERT_TRUE(again.addPage(letterPage()));
  ASSERT_TRUE(again.addPage(letterPage()));
  ASSERT_TRUE(again.finish());
  EXPECT_EQ(readFile(dir.file("pages.PNG")), "kept");
  const PngPicture blank(dir.file("pages-2.PNG"));
  EXPECT_FALSE(blank.ink()) << "page 2 was drawn again, and is blank now";
}

// A PNG document goes into place whole at its end: until then the pages of the earlier one stay
// as they were, and after it none of them is left past its last page. Whatever is not exactly a
// page's name stays.
TEST_F(DocumentWriterTest, APngDocumentReplacesTheEarlierOneWhole) {
  const std::string png = dir.file("p.png");
  auto contentOf = [&](const char* name) {
    std::ifstream in(dir.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const char* name : {"p.png", "p-2.png", "p-3.png", "p-9.png", "p-02.png", "p-2.png~",
                           "q-2.png", "p-4.PNG", "p-2.png.keep"}) {
    std::ofstream(dir.file(name)) << "earlier " << name;
  }
  ASSERT_EQ(::mkdir(dir.file("p-5.png").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("q-2.png", dir.file("p-6.png").c_str()), 0);
  {
    DocumentWriter abandoned(fonts, Format::Png, png);
    ASSERT_TRUE(abandoned.addPage(letterPage()));
    ASSERT_TRUE(abandoned.addPage(letterPage()));
    EXPECT_EQ(contentOf("p.png"), "earlier p.png") << "a page went in before the document ended";
    EXPECT_EQ(contentOf("p-2.png"), "earlier p-2.png");
  }
  EXPECT_EQ(contentOf("p.png"), "earlier p.png") << "an abandoned document went in";
  EXPECT_EQ(testing::toolOutput("/usr/bin/find", {dir.path(), "-name", ".p*"}), "")
      << "a temporary file stayed";

  DocumentWriter writer(fonts, Format::Png, png);
  Page page = letterPage();
  addLine(page, U"one page", kInch, kInch);
  ASSERT_TRUE(writer.addPage(page));
  ASSERT_TRUE(writer.finish());
  EXPECT_TRUE(PngPicture(png).ink());
  for (const char* gone : {"p-2.png", "p-3.png", "p-9.png"}) {
    EXPECT_NE(::access(dir.file(gone).c_str(), F_OK), 0) << gone << " of the earlier run stayed";
  }
  for (const char* kept : {"p-02.png", "p-2.png~", "q-2.png", "p-4.PNG", "p-2.png.keep"}) {
    EXPECT_EQ(contentOf(kept), std::string("earlier ") + kept);
  }
  struct stat info {};
  EXPECT_EQ(::stat(dir.file("p-5.png").c_str(), &info), 0) << "a folder went";
  EXPECT_EQ(::lstat(dir.file("p-6.png").c_str(), &info), 0) << "a link went";
}

// A document that cannot be written says why and leaves the file it was to replace as it was;
// no temporary file stays behind.
TEST_F(DocumentWriterTest, AFailureNamesTheFileAndLeavesTheOldOne) {
  {
    DocumentWriter writer(fonts, Format::Pdf, dir.file("missing/print.pdf"));
    EXPECT_FALSE(writer.addPage(letterPage()));
    EXPECT_FALSE(writer.finish());
    ASSERT_TRUE(writer.failure());
    EXPECT_EQ(writer.failure()->error, ENOENT);
    EXPECT_EQ(writer.failure()->reason,
              dir.file("missing/print.pdf") + ": No such file or directory");
  }
  // The target is a folder: the rename fails once the document is whole.
  ASSERT_EQ(::mkdir(dir.file("taken.pdf").c_str(), 0755), 0);
  {
    DocumentWriter writer(fonts, Format::Pdf, dir.file("taken.pdf"));
    EXPECT_TRUE(writer.addPage(letterPage()));
    EXPECT_FALSE(writer.finish());
    ASSERT_TRUE(writer.failure());
    EXPECT_EQ(writer.failure()->error, EISDIR);
  }
  // Abandoned unfinished: nothing appears, nothing is left.
  { DocumentWriter(fonts, Format::Pdf, dir.file("dropped.pdf")).addPage(letterPage()); }
  EXPECT_FALSE(::access(dir.file("dropped.pdf").c_str(), F_OK) == 0);
  const std::string listing =
      testing::toolOutput("/usr/bin/find", {dir.path(), "-name", ".*.pdf.*"});
  EXPECT_EQ(listing, "");
}

TEST(FontBookTest, EveryTypefaceHasAFontOfItsOwn) {
  FontBook fonts;
  std::vector<std::string> families;
  for (const TypefaceFonts& face : typefaceFonts()) {
    const ResolvedFont& font = fonts.fontOf(face.face);
    EXPECT_FALSE(font.standIn) << face.name << " is drawn in a stand-in, " << font.family;
    EXPECT_EQ(font.family, face.fonts.front().family) << face.name;
    families.push_back(font.family);
  }
  EXPECT_EQ(fonts.takeWarnings(), std::vector<std::string>{});
  std::sort(families.begin(), families.end());
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end())
      << "two typefaces share a font";
}

// A font that is not installed: the typeface is drawn in a font of its kind, and said once.
TEST(FontBookTest, AMissingFontIsStoodInForWithAWarning) {
  const std::vector<TypefaceFonts> table = {
      {Typeface::Script, "Script", {{"No Such Script Font", "fonts-nowhere"}}, "serif"}};
  FontBook fonts(table);
  const ResolvedFont& font = fonts.fontOf(Typeface::Script);
  EXPECT_TRUE(font.standIn);
  EXPECT_NE(font.family, "");
  EXPECT_EQ(fonts.takeWarnings(),
            std::vector<std::string>{
                "no Script font (fonts-nowhere: No Such Script Font): drawn in " + font.family});
  ScratchDir dir;
  Page page = letterPage();
  addLine(page, U"still printed", kInch, kInch, {10, Typeface::Script});
  DocumentWriter writer(fonts, Format::Pdf, dir.file("standin.pdf"));
  ASSERT_TRUE(writer.addPage(page));
  ASSERT_TRUE(writer.finish());
  EXPECT_NE(pdfText(dir.file("standin.pdf"), 1).find("still printed"), std::string::npos);
  EXPECT_EQ(fonts.takeWarnings(), std::vector<std::string>{}) << "told twice";
}

}  // namespace
}  // namespace quill::preview
