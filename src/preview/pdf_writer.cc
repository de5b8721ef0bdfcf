#include "preview/pdf_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "preview/document_writer.h"
#include "preview/page_layout.h"
#include "preview/text_encoding.h"

namespace quill::preview {
namespace {

// The objects written first, whose numbers every page refers to.
constexpr int kCatalog = 1;
constexpr int kPageTree = 2;
constexpr int kResources = 3;
constexpr int kInfo = 4;
// Glyph space: 1000 units to the text space's one, as fonts usually have it.
constexpr double kGlyphUnits = 1000;
constexpr double kUnitsPerPoint = escp::kUnitsPerInch / 72.0;
// The last code of a Type 3 font; 0 is left unused.
constexpr int kCodesPerFont = 255;
// Bytes gathered before they go to the sink.
constexpr std::size_t kOutBuffer = 1 << 16;

// A number in as few digits as it needs, to `decimals` places: two for points, a hundredth of a
// point being far finer than any printer's dot.
void number(std::string& s, double v, int decimals = 2) {
  // Half the last place's unit: what rounds to nothing.
  static constexpr double kHalfUnit[] = {0.5, 0.05, 0.005, 5e-4, 5e-5, 5e-6, 5e-7};
  if (std::fabs(v) < kHalfUnit[std::clamp(decimals, 0, 6)]) v = 0;
  char text[32];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
  std::string_view digits(text, static_cast<std::size_t>(end - text));
  if (digits.find('.') != std::string_view::npos) {
    while (digits.back() == '0') digits.remove_suffix(1);
    if (digits.back() == '.') digits.remove_suffix(1);
  }
  s += digits;
}

// Numbers separated by blanks, then the operator: "1 0 0 1 5 7 cm".
template <typename... Numbers>
void operation(std::string& s, std::string_view op, Numbers... values) {
  ((number(s, values), s += ' '), ...);
  s += op;
  s += '\n';
}

void hexByte(std::string& s, std::uint8_t b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  s += kHex[b >> 4];
  s += kHex[b & 0xF];
}

// PackBits, as PDF's RunLengthDecode reads it: a length byte n below 128 and n + 1 bytes as they
// are, or 257 - n and one byte repeated that often; 128 ends the data.
std::string runLength(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    std::size_t run = 1;
    while (i + run < size && run < 128 && bytes[i + run] == bytes[i]) ++run;
    if (run >= 2) {
      out += static_cast<char>(257 - run);
      out += static_cast<char>(bytes[i]);
      i += run;
      continue;
    }
    // As they are, up to the next run of three.
    std::size_t literal = 1;
    while (i + literal < size && literal < 128 &&
           !(i + literal + 2 < size && bytes[i + literal] == bytes[i + literal + 1] &&
             bytes[i + literal] == bytes[i + literal + 2])) {
      ++literal;
    }
    out += static_cast<char>(literal - 1);
    out.append(reinterpret_cast<const char*>(bytes.data() + i), literal);
    i += literal;
  }
  out += static_cast<char>(128);
  return out;
}

}  // namespace

// A glyph's outline in glyph space (y up, the baseline at 0, the cell 500 units wide), as PDF
// path operators, with its bounding box.
struct PdfWriter::Outline {
  std::string path;
  double left = 0, bottom = 0, right = 0, top = 0;
};

// One Type 3 font: up to 255 characters of one style at one ratio of em to cell.
struct PdfWriter::Font {
  int object = 0;
  std::string name;                  // its resource name, "F1"
  std::vector<char32_t> characters;  // by code, from 1
  std::vector<Outline> outlines;     // by code, from 1
};

// The fonts of one style at one ratio, and where each character is in them.
struct PdfWriter::FontSet {
  std::vector<std::unique_ptr<Font>> fonts;
  std::array<std::pair<Font*, std::uint8_t>, 256> latin{};  // looked up on every glyph
  std::unordered_map<char32_t, std::pair<Font*, std::uint8_t>> others;
};

PdfWriter::PdfWriter(FontBook& fonts, Sink sink, int top)
    : fonts_(fonts), sink_(std::move(sink)), top_(top) {
  // The outlines are taken from cairo's paths of the cell faces: the same letters as a PNG's.
  scratch_ = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  outliner_ = cairo_create(scratch_);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(outliner_, options);
  cairo_font_options_destroy(options);
  offsets_.resize(kInfo);
  write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

PdfWriter::~PdfWriter() {
  cairo_destroy(outliner_);
  cairo_surface_destroy(scratch_);
}

int PdfWriter::newObject() {
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size());
}

void PdfWriter::beginObject(int number) {
  offsets_[static_cast<std::size_t>(number) - 1] = position_ + out_.size();
  write(std::to_string(number) + " 0 obj\n");
}

void PdfWriter::write(std::string_view bytes) {
  out_ += bytes;
  if (out_.size() < kOutBuffer) return;
  position_ += out_.size();
  if (!failed_ && !sink_(out_)) failed_ = true;
  out_.clear();
}

void PdfWriter::writeStream(int number, const std::string& dictionary, const std::string& data) {
  beginObject(number);
  write("<< /Length " + std::to_string(data.size()) + dictionary + " >>\nstream\n");
  write(data);
  write("\nendstream\nendobj\n");
}

PdfWriter::Outline PdfWriter::outlineOf(const CellStyle& style, double ratio, double textRatio,
                                        char32_t c) {
  Outline outline;
  cairo_set_font_face(outliner_, fonts_.cellFace(style));
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, kGlyphUnits, 0, 0, kGlyphUnits * ratio, 0, 0);
  cairo_set_font_matrix(outliner_, &matrix);
  cairo_new_path(outliner_);
  const cairo_glyph_t glyph{static_cast<unsigned long>(c), 0, 0};
  cairo_glyph_path(outliner_, &glyph, 1);
  cairo_path_t* path = cairo_copy_path(outliner_);
  // Cairo's y runs down and its y unit is `textRatio` times the glyph space's: the letter drawn at
  // `ratio` stands in a text of the size the extractors read.
  auto point = [&](const cairo_path_data_t& p) {
    number(outline.path, p.point.x);
    outline.path += ' ';
    number(outline.path, -p.point.y / textRatio);
    outline.path += ' ';
  };
  bool any = false;
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        point(d[1]);
        outline.path += "m\n";
        break;
      case CAIRO_PATH_LINE_TO:
        point(d[1]);
        outline.path += "l\n";
        break;
      case CAIRO_PATH_CURVE_TO:
        point(d[1]);
        point(d[2]);
        point(d[3]);
        outline.path += "c\n";
        break;
      case CAIRO_PATH_CLOSE_PATH:
        outline.path += "h\n";
        break;
    }
    any = true;
  }
  cairo_path_destroy(path);
  if (any) {
    double x1, y1, x2, y2;
    cairo_path_extents(outliner_, &x1, &y1, &x2, &y2);
    outline = {std::move(outline.path), x1, -y2 / textRatio, x2, -y1 / textRatio};
  }
  cairo_new_path(outliner_);
  return outline;
}

std::pair<PdfWriter::Font*, std::uint8_t> PdfWriter::codeFor(FontSet& set, const CellStyle& style,
                                                             double ratio, double textRatio,
                                                             char32_t c) {
  if (c < set.latin.size() && set.latin[c].first) return set.latin[c];
  if (auto found = set.others.find(c); found != set.others.end()) return found->second;
  if (set.fonts.empty() || set.fonts.back()->characters.size() >= kCodesPerFont) {
    auto font = std::make_unique<Font>();
    font->object = newObject();
    font->name = "F" + std::to_string(fontsInOrder_.size() + 1);
    fontsInOrder_.push_back(font.get());
    set.fonts.push_back(std::move(font));
  }
  Font& font = *set.fonts.back();
  font.characters.push_back(c);
  font.outlines.push_back(outlineOf(style, ratio, textRatio, c));
  const auto code = static_cast<std::uint8_t>(font.characters.size());
  return (c < set.latin.size() ? set.latin[c] : set.others[c]) = {&font, code};
}

bool PdfWriter::addPage(const escp::Page& page) {
  if (failed_) return false;
  const double width = (page.width > 0 ? page.width : kDefaultPaperWidth) / kUnitsPerPoint;
  const double height = (page.length > 0 ? page.length : kDefaultPaperLength) / kUnitsPerPoint;
  // The page's units, y down from the top, to points, y up from the bottom.
  auto X = [](double x) { return x / kUnitsPerPoint; };
  auto Y = [height, this](double y) { return height - (y + top_) / kUnitsPerPoint; };
  std::string content;
  content.reserve(page.glyphs.size() * 3 + 4096);

  // Raster graphics: one image mask a density, ink where a bit is 1.
  forEachRasterLayer(page, [&](const RasterLayer& layer) {
    const int object = newObject();
    writeStream(object,
                " /Type /XObject /Subtype /Image /Width " + std::to_string(layer.width) +
                    " /Height " + std::to_string(layer.height) +
                    " /ImageMask true /BitsPerComponent 1 /Decode [1 0] /Filter /RunLengthDecode",
                runLength(layer.bits));
    rasterImages_.push_back(object);
    const Ink ink = inkOf(layer.colour);
    content += "q ";
    operation(content, "rg", ink.red, ink.green, ink.blue);
    operation(content, "cm", layer.width * layer.columnPitch / kUnitsPerPoint, 0, 0,
              layer.height * layer.rowPitch / kUnitsPerPoint, X(layer.x),
              Y(layer.y + static_cast<double>(layer.height) * layer.rowPitch));
    content += "/R" + std::to_string(rasterImages_.size()) + " Do Q\n";
  });

  double diameter = 0;  // of the dots of the path being built
  for (const escp::BitImage& image : page.images) {
    for (const DotStroke& stroke : dotStrokes(image)) {
      if (dotDiameter(image) != diameter) {
        if (diameter > 0) content += "S\n";
        diameter = dotDiameter(image);
        operation(content, "w 1 J 0 G", diameter / kUnitsPerPoint);
      }
      operation(content, "m", X(stroke.x), Y(stroke.top));
      operation(content, "l", X(stroke.x), Y(stroke.bottom));
    }
  }
  if (diameter > 0) content += "S\n";

  for (const GlyphRun& run : glyphRuns(page)) {
    const double across = run.box.cell / kCellUnits / kUnitsPerPoint;  // a text unit, in points
    const double down = run.box.textEm / kUnitsPerPoint;
    const double ratio = run.box.em / (run.box.cell / kCellUnits);
    const double textRatio = run.box.textEm / (run.box.cell / kCellUnits);
    const double baseline = Y(run.box.baseline);
    std::unique_ptr<FontSet>& set =
        fontsByStyle_[{run.style, std::lround(ratio * 1e6), std::lround(textRatio * 1e6)}];
    if (!set) set = std::make_unique<FontSet>();
    std::vector<std::pair<Font*, std::uint8_t>> codes;
    for (char32_t c : run.characters)
      codes.push_back(codeFor(*set, run.style, ratio, textRatio, c));
    // Every glyph's outline at its place, in glyph space: for strokes and shadows.
    auto paths = [&](double dx, double dy, std::string_view paint) {
      for (std::size_t i = 0; i < codes.size(); ++i) {
        const Outline& outline = codes[i].first->outlines[codes[i].second - 1u];
        if (outline.path.empty()) continue;
        // Glyph space is a thousandth of the text's: its scale needs more places than a point.
        content += "q\n";
        number(content, across / kGlyphUnits, 6);
        content += " 0 0 ";
        number(content, down / kGlyphUnits, 6);
        content += ' ';
        operation(content, "cm", X(run.x[i] + dx), baseline - dy / kUnitsPerPoint);
        content += outline.path;
        content += paint;
        content += "\nQ\n";
      }
    };
    const Ink ink = inkOf(run.colour);
    // Ink, or the paper's white, to fill (`rg`) or to stroke (`RG`) with.
    auto colour = [&](bool inked, std::string_view op) {
      if (inked && run.colour != 0) {
        operation(content, op, ink.red, ink.green, ink.blue);
      } else {
        // Black or white: one grey, "g" for "rg", "G" for "RG".
        content += inked ? "0 " : "1 ";
        content += op == "rg" ? "g\n" : "G\n";
      }
    };
    auto text = [&](bool inked) {
      colour(inked, "rg");
      content += "BT\n";
      Font* current = nullptr;
      double pen = 0;  // where the next glyph would stand without a move, in page units
      for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i].first != current || run.x[i] != pen) {
          if (current) content += "> Tj\n";
          if (codes[i].first != current) content += "/" + codes[i].first->name + " 1 Tf\n";
          current = codes[i].first;
          number(content, across, 4);
          content += " 0 0 ";
          number(content, down, 4);
          content += ' ';
          operation(content, "Tm", X(run.x[i]), baseline);
          content += '<';
        }
        hexByte(content, codes[i].second);
        pen = run.x[i] + run.box.cell;
      }
      content += "> Tj\nET\n";
    };
    // Strokes in glyph space are as thick as `width` points across its em.
    auto strokeWidth = [&](double width) {
      operation(content, "w", width / kUnitsPerPoint / (down / kGlyphUnits));
    };
    switch (run.look) {
      case Look::Plain:
        text(true);
        break;
      case Look::Outline:
        text(false);
        strokeWidth(kOutlineWidth);
        colour(true, "RG");
        paths(0, 0, "S");
        break;
      case Look::Shadow:
        colour(true, "rg");
        paths(kShadowOffset, kShadowOffset, "f");
        strokeWidth(kOutlineWidth * 2);
        colour(false, "RG");
        paths(0, 0, "S");
        text(true);
        break;
      case Look::OutlineShadow:
        colour(true, "rg");
        paths(kShadowOffset, kShadowOffset, "f");
        text(false);
        strokeWidth(kOutlineWidth);
        colour(true, "RG");
        paths(0, 0, "S");
        break;
    }
  }

  const std::vector<Box> lines = scoreLines(page);
  // Each colour's lines in one fill, its colour set before the path begins.
  for (std::uint8_t colour = 0; colour <= 6 && !lines.empty(); ++colour) {
    bool any = false;
    for (const Box& line : lines) {
      if (line.colour != colour) continue;
      if (!any) {
        const Ink ink = inkOf(colour);
        operation(content, "rg", ink.red, ink.green, ink.blue);
      }
      operation(content, "re", X(line.x), Y(line.y + line.height), line.width / kUnitsPerPoint,
                line.height / kUnitsPerPoint);
      any = true;
    }
    if (any) content += "f\n";
  }

  const int contents = newObject();
  writeStream(contents, "", content);
  const int pageObject = newObject();
  beginObject(pageObject);
  std::string dictionary = "<< /Type /Page /Parent 2 0 R /Resources 3 0 R /MediaBox [0 0 ";
  number(dictionary, width);
  dictionary += ' ';
  number(dictionary, height);
  dictionary += "] /Contents " + std::to_string(contents) + " 0 R >>\nendobj\n";
  write(dictionary);
  pages_.push_back(pageObject);
  return !failed_;
}

void PdfWriter::writeFont(const Font& font) {
  const int count = static_cast<int>(font.characters.size());
  std::string procs = "<<";
  std::string differences = "[1";
  std::string widths = "[";
  double left = 0, bottom = 0, right = 0, top = 0;
  for (int code = 1; code <= count; ++code) {
    const Outline& outline = font.outlines[code - 1u];
    const int proc = newObject();
    std::string glyph = "500 0 ";
    number(glyph, outline.left);
    glyph += ' ';
    number(glyph, outline.bottom);
    glyph += ' ';
    number(glyph, outline.right);
    glyph += ' ';
    number(glyph, outline.top);
    glyph += " d1\n";
    if (!outline.path.empty()) glyph += outline.path + "f";
    writeStream(proc, "", glyph);
    // Names that are no letter's: a text extractor then takes each glyph as half an em wide,
    // which it is, and finds lines of the height printed.
    procs += " /g" + std::to_string(code) + " " + std::to_string(proc) + " 0 R";
    differences += " /g" + std::to_string(code);
    widths += " 500";
    left = std::min(left, outline.left);
    bottom = std::min(bottom, outline.bottom);
    right = std::max(right, outline.right);
    top = std::max(top, outline.top);
  }
  const int procsObject = newObject();
  beginObject(procsObject);
  write(procs + " >>\nendobj\n");

  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  for (int from = 1; from <= count; from += 100) {
    const int to = std::min(count, from + 99);
    map += std::to_string(to - from + 1) + " beginbfchar\n";
    for (int code = from; code <= to; ++code) {
      map += '<';
      hexByte(map, static_cast<std::uint8_t>(code));
      map += "> <";
      appendUtf16Hex(map, font.characters[code - 1u]);
      map += ">\n";
    }
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  const int toUnicode = newObject();
  writeStream(toUnicode, "", map);

  beginObject(font.object);
  std::string dictionary = "<< /Type /Font /Subtype /Type3 /FontBBox [";
  for (double v : {left, bottom, right, top}) {
    number(dictionary, v);
    dictionary += ' ';
  }
  dictionary += "] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs " + std::to_string(procsObject) +
                " 0 R /Encoding << /Type /Encoding /Differences " + differences +
                "] >> /FirstChar 1 /LastChar " + std::to_string(count) + " /Widths " + widths +
                "] /ToUnicode " + std::to_string(toUnicode) + " 0 R /Resources << >> >>\nendobj\n";
  write(dictionary);
}

bool PdfWriter::finish() {
  if (pages_.empty()) addPage(escp::Page{});
  for (const Font* font : fontsInOrder_) writeFont(*font);
  beginObject(kResources);
  std::string resources = "<< /ProcSet [/PDF /Text /ImageB] /Font <<";
  for (const Font* font : fontsInOrder_) {
    resources += " /" + font->name + " " + std::to_string(font->object) + " 0 R";
  }
  resources += " >>";
  if (!rasterImages_.empty()) {
    resources += " /XObject <<";
    for (std::size_t i = 0; i < rasterImages_.size(); ++i) {
      resources += " /R" + std::to_string(i + 1) + " " + std::to_string(rasterImages_[i]) + " 0 R";
    }
    resources += " >>";
  }
  write(resources + " >>\nendobj\n");
  beginObject(kPageTree);
  std::string tree = "<< /Type /Pages /Count " + std::to_string(pages_.size()) + " /Kids [";
  for (int page : pages_) tree += std::to_string(page) + " 0 R ";
  write(tree + "] >>\nendobj\n");
  beginObject(kCatalog);
  write("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  beginObject(kInfo);
  write("<< /Creator (quillmnu) /Producer (quillmnu) >>\nendobj\n");
  const std::uint64_t xref = position_ + out_.size();
  std::string table = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
  for (std::uint64_t offset : offsets_) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                  static_cast<unsigned long long>(offset));
    table += entry;
  }
  table += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) +
           " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  write(table);
  position_ += out_.size();
  if (!failed_ && !out_.empty() && !sink_(out_)) failed_ = true;
  out_.clear();
  return !failed_;
}

}  // namespace quill::preview
