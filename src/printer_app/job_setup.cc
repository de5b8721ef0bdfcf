/*
 * Turns the vendor attributes of a text job into a TextSetup, and that setup into the menu entries
 * and bytes that put the printer in its state. One table of attributes serves the listing, the
 * strings file, the reading of a job and the choice of pitch entry. Its rows and values are found
 * by position, so their order has to match the arrays and enumerations indexed alongside. The
 * functions at the end fit columns, lines and page length to the paper, measured in hundredths of
 * a millimetre.
 */
#include "printer_app/job_setup.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "escp/printers.h"
#include "printer/printer_commands.h"

namespace quill::printer_app {
namespace {

using Type = VendorAttribute::Type;

// The menu's entry for each value, in the order of the attribute's values.
constexpr std::array kTypefaces = {Typeface::Roman,    Typeface::SansSerif, Typeface::Courier,
                                   Typeface::Prestige, Typeface::Script,    Typeface::OcrB,
                                   Typeface::Orator};
// Parallel to kTypefaces, which in turn follows the values of escp-typeface: "courier" is value 2,
// so Typeface::Courier, so entry 32. A new face needs its place in all three, and in the labels.
constexpr std::array kTypefaceEntries = {30, 31, 32, 33, 34, 35, 36};
// By the index of the pitch among the values of escp-pitch: "15" is value 2, so entry 9.
constexpr std::array kPitchEntries = {7, 8, 9, 10, 11};
constexpr std::array kSpacingEntries = {4, 5};
// Indexed by the CharacterStyle's number. The first place keeps the others aligned; setupEntries
// sends nothing for Normal.
constexpr std::array kStyleEntries = {26, 27, 28, 29};
// Sent in place of a typeface entry, not beside it.
constexpr int kDraftEntry = 37;

// The menu's entry of a face the attribute offers; Roman's for one it does not.
int typefaceEntry(Typeface face) {
  const auto at = std::find(kTypefaces.begin(), kTypefaces.end(), face);
  return at == kTypefaces.end() ? kTypefaceEntries[0] : kTypefaceEntries[at - kTypefaces.begin()];
}
constexpr int kEmphasizedEntry = 18;
constexpr int kDoubleStrikeEntry = 16;
constexpr int kItalicEntry = 24;

// The order is that of code_pages::all(). readTextSetup casts an index into this list to a
// CodePage, so the tables must stand there in the enumeration's order.
std::vector<std::string_view> codePageKeywords() {
  std::vector<std::string_view> keywords;
  for (const code_pages::CodePageInfo& table : code_pages::all()) {
    keywords.push_back(table.keyword);
  }
  return keywords;
}

std::vector<std::string_view> codePageLabels() {
  std::vector<std::string_view> labels;
  for (const code_pages::CodePageInfo& table : code_pages::all()) labels.push_back(table.label);
  return labels;
}

// Built at the first call, so it does not depend on the order in which static objects of other
// sources are initialized. readTextSetup and setupEntries address rows by number, so a row added
// anywhere but at the end shifts them. A row with values needs as many labels, and a default that
// is among its values.
const std::vector<VendorAttribute>& attributes() {
  static const std::vector<VendorAttribute> kAttributes = {
      {"escp-typeface",
       Type::Keyword,
       {"roman", "sans-serif", "courier", "prestige", "script", "ocr-b", "orator"},
       "roman",
       "Typeface",
       {"Roman", "Sans serif", "Courier", "Prestige", "Script", "OCR-B", "Orator"}},
      {"escp-pitch",
       Type::Integer,
       {"10", "12", "15", "17", "20"},
       "10",
       "Pitch",
       {"10 characters per inch", "12 characters per inch", "15 characters per inch",
        "17 characters per inch (condensed)", "20 characters per inch (condensed)"}},
      {"escp-line-spacing",
       Type::Integer,
       {"6", "8"},
       "6",
       "Line spacing",
       {"6 lines per inch", "8 lines per inch"}},
      {"escp-emphasized", Type::Boolean, {}, "false", "Emphasized", {}},
      {"escp-double-strike", Type::Boolean, {}, "false", "Double-strike", {}},
      {"escp-italic", Type::Boolean, {}, "false", "Italic", {}},
      {"escp-character-style",
       Type::Keyword,
       {"normal", "outline", "shadow", "outline-shadow"},
       "normal",
       "Character style",
       {"Normal", "Outline", "Shadow", "Outline and shadow"}},
      {"escp-code-page", Type::Keyword, codePageKeywords(), "pc437", "Character table",
       codePageLabels()},
  };
  return kAttributes;
}

// The index of the value among the attribute's, or of its default when the value is missing or
// not one of them (noted in `ignored`).
std::size_t valueIndex(const VendorAttribute& attribute, const AttributeLookup& lookup,
                       std::vector<std::string>* ignored) {
  const std::optional<std::string> value = lookup(attribute.name);
  const auto find = [&](std::string_view v) {
    return static_cast<std::size_t>(std::find(attribute.values.begin(), attribute.values.end(), v) -
                                    attribute.values.begin());
  };
  if (value) {
    const std::size_t at = find(*value);
    if (at < attribute.values.size()) return at;
    // The attribute's name is noted, not the value. A caller that does not care passes null.
    if (ignored) ignored->push_back(std::string(attribute.name));
  }
  // Not checked again: a default missing from the values would give an index one past the end.
  return find(attribute.byDefault);
}

// Accepts exactly "true" and "false". Another value, such as "1", is noted as ignored and gives
// the default; a missing value gives the default without a note.
bool flag(const VendorAttribute& attribute, const AttributeLookup& lookup,
          std::vector<std::string>* ignored) {
  const std::optional<std::string> value = lookup(attribute.name);
  if (value == "true") return true;
  if (value == "false") return false;
  if (value && ignored) ignored->push_back(std::string(attribute.name));
  return attribute.byDefault == "true";
}

// Reads digits without regard to locale and throws nothing; text without a leading number gives 0.
// Its callers pass values from the attribute table, not the job's own text.
int toInt(std::string_view text) {
  int n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

// Paper sizes come in hundredths of a millimetre, and an inch is 25.40 mm.
constexpr int kHundredthsMmPerInch = 2540;

}  // namespace

// The span points into the static table, so it stays valid until the program ends.
std::span<const VendorAttribute> vendorAttributes() { return attributes(); }

namespace {

// A boolean's two values as the table would list them, had it a list.
constexpr std::array<std::string_view, 2> kBooleanValues = {"false", "true"};
constexpr std::array<std::string_view, 2> kBooleanLabels = {"Off", "On"};

// Both results view static storage, so the span may outlive the call. A boolean's own list is
// empty, hence the substitute.
std::span<const std::string_view> valuesOf(const VendorAttribute& attribute) {
  if (attribute.type == Type::Boolean) return kBooleanValues;
  return attribute.values;
}

std::span<const std::string_view> labelsOf(const VendorAttribute& attribute) {
  if (attribute.type == Type::Boolean) return kBooleanLabels;
  return attribute.valueLabels;
}

// A string of a strings file: in double quotes, with a quote or a backslash escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

std::string vendorStrings() {
  std::string out;
  for (const VendorAttribute& attribute : attributes()) {
    out += quoted(attribute.name) + " = " + quoted(attribute.label) + ";\n";
    // A boolean is a check box, its label the attribute's: it has no values to name.
    if (attribute.type == Type::Boolean) continue;
    for (std::size_t i = 0; i < attribute.values.size(); ++i) {
      // The key is the attribute and the value joined by a dot: "escp-pitch.12" = "12 characters
      // per inch";
      out += quoted(std::string(attribute.name) + "." + std::string(attribute.values[i])) + " = " +
             quoted(attribute.valueLabels[i]) + ";\n";
    }
  }
  return out;
}

// Works in two passes, because the labels' column is known only once the widest option of all
// groups has been measured.
std::string vendorOptionsListing(const AttributeLookup& defaults) {
  struct Line {
    std::string option;
    std::string_view label;
  };
  std::vector<std::pair<std::string, std::vector<Line>>> groups;
  std::size_t widest = 0;
  for (const VendorAttribute& attribute : attributes()) {
    const std::optional<std::string> set = defaults(attribute.name);
    // A default set by the caller wins over the table's. If it is not one of the listed values, no
    // line of that group is marked.
    const std::string byDefault = set ? *set : std::string(attribute.byDefault);
    const std::span<const std::string_view> values = valuesOf(attribute);
    const std::span<const std::string_view> labels = labelsOf(attribute);
    std::vector<Line> lines;
    for (std::size_t i = 0; i < values.size(); ++i) {
      Line line{"-o " + std::string(attribute.name) + "=" + std::string(values[i]), labels[i]};
      if (values[i] == byDefault) line.option += " (default)";
      // Measured with the " (default)" mark included. The padding below is an unsigned
      // subtraction, which would wrap round if a line were longer than the widest.
      widest = std::max(widest, line.option.size());
      lines.push_back(std::move(line));
    }
    groups.emplace_back(std::string(attribute.label) + " (" + std::string(attribute.name) + "):",
                        std::move(lines));
  }
  std::string out = "Text job options:\n";
  for (const auto& [heading, lines] : groups) {
    out += "  " + heading + "\n";
    for (const Line& line : lines) {
      out += "    " + line.option + std::string(widest + 2 - line.option.size(), ' ') +
             std::string(line.label) + "\n";
    }
  }
  return out;
}

TextSetup readTextSetup(const AttributeLookup& lookup, bool draftQuality,
                        std::vector<std::string>* ignored) {
  const std::vector<VendorAttribute>& a = attributes();
  TextSetup setup;
  setup.typeface = kTypefaces[valueIndex(a[0], lookup, ignored)];
  // Goes through the index back to the table's text, so an unlisted pitch such as "13" yields the
  // default 10 and not 13.
  setup.pitch = toInt(a[1].values[valueIndex(a[1], lookup, ignored)]);
  setup.linesPerInch = toInt(a[2].values[valueIndex(a[2], lookup, ignored)]);
  setup.emphasized = flag(a[3], lookup, ignored);
  setup.doubleStrike = flag(a[4], lookup, ignored);
  setup.italic = flag(a[5], lookup, ignored);
  // The index is the enumeration's value: "shadow" is 2, which setupEntries later turns into entry
  // 28.
  setup.style = static_cast<CharacterStyle>(valueIndex(a[6], lookup, ignored));
  setup.codePage = static_cast<code_pages::CodePage>(valueIndex(a[7], lookup, ignored));
  // Comes from the job's print quality, not from an attribute. The typeface is still read, so a
  // bad value is noted even for a draft job.
  setup.draft = draftQuality;
  return setup;
}

TextTable textTable(const TextSetup& setup) {
  TextTable table;
  table.page = setup.codePage;
  if (setup.codePage == code_pages::CodePage::Pc437) {
    table.select.assign(std::begin(kSelectPc437), std::end(kSelectPc437));
  } else {
    table.select = selectCodePage(setup.codePage);
  }
  return table;
}

// The entries in the order they are sent: face or draft, pitch, spacing, then the styles that are
// on. The attributes' defaults without draft give 30, 7, 4.
std::vector<int> setupEntries(const TextSetup& setup) {
  std::vector<int> entries;
  entries.push_back(setup.draft ? kDraftEntry : typefaceEntry(setup.typeface));
  const std::vector<VendorAttribute>& a = attributes();
  const auto pitchAt =
      std::find(a[1].values.begin(), a[1].values.end(), std::to_string(setup.pitch)) -
      a[1].values.begin();
  // A pitch not in the list is found at index 5, past the end, and is held to the last entry, 11,
  // that of 20 characters per inch.
  entries.push_back(kPitchEntries[std::min<std::size_t>(pitchAt, kPitchEntries.size() - 1)]);
  // Any spacing but 8 takes the entry for 6 lines per inch.
  entries.push_back(kSpacingEntries[setup.linesPerInch == 8 ? 1 : 0]);
  if (setup.emphasized) entries.push_back(kEmphasizedEntry);
  if (setup.doubleStrike) entries.push_back(kDoubleStrikeEntry);
  if (setup.italic) entries.push_back(kItalicEntry);
  if (setup.style != CharacterStyle::Normal) {
    entries.push_back(kStyleEntries[static_cast<std::size_t>(setup.style)]);
  }
  return entries;
}

// The lines of each entry's command are joined in order with nothing between them, ready to be
// sent as they are.
Bytes entryBytes(std::span<const int> entries) {
  Bytes bytes;
  for (int entry : entries) {
    for (const PrinterLine& line : printerCommand(entry).lines()) {
      bytes.insert(bytes.end(), line.bytes().begin(), line.bytes().end());
    }
  }
  return bytes;
}

int columnsFor(const PaperSize& paper, int pitch) {
  // Widened to long before the multiplication; the division drops the fraction of a unit.
  const int paperWidth =
      static_cast<int>(static_cast<long>(paper.width) * escp::kUnitsPerInch / kHundredthsMmPerInch);
  const int printable = std::min(paperWidth, escp::carriageFor(paperWidth));
  // A column that fits only in part is dropped, and at least one is left for the layout, however
  // narrow the paper.
  return std::max(1, printable / escp::characterWidth(pitch));
}

namespace {

constexpr int kMostLines = 127;  // ESC C n

// Drops the part of an inch and keeps to 1 to 22: a length of 29700 gives 11.
int wholeInches(const PaperSize& paper) {
  return std::clamp(paper.length / kHundredthsMmPerInch, 1, 22);
}

// Rounded down, but at least 1: a length of 29700 at 6 lines per inch is 70.15, so 70.
int linesOfLength(const PaperSize& paper, int linesPerInch) {
  return std::max(
      1, static_cast<int>(static_cast<long>(paper.length) * linesPerInch / kHundredthsMmPerInch));
}

}  // namespace

// Must take the same branch as pageLengthBytes, or the text's pages and the printer's would drift
// apart. A length of 41910 (16.5 inches) at 8 lines per inch is 132 lines, too many for the line
// form, so the page becomes 16 inches and 128 lines.
int linesFor(const PaperSize& paper, int linesPerInch) {
  const int lines = linesOfLength(paper, linesPerInch);
  return lines <= kMostLines ? lines : wholeInches(paper) * linesPerInch;
}

Bytes pageLengthBytes(const PaperSize& paper, int linesPerInch) {
  const int lines = linesOfLength(paper, linesPerInch);
  // The count is at least 1 here, so it cannot be mistaken for the zero that introduces a length
  // in inches.
  if (lines <= kMostLines) return {0x1B, 0x43, static_cast<std::uint8_t>(lines)};
  // The form in inches, for pages longer than 127 lines: 16.5 inches at 8 lines per inch gives 1B
  // 43 00 10.
  return {0x1B, 0x43, 0x00, static_cast<std::uint8_t>(wholeInches(paper))};
}

}  // namespace quill::printer_app
