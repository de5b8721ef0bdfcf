// What a text job asks of the printer: its face, pitch, line spacing and modes, read from the
// job's vendor attributes and print-quality, and written as the menu's own entries, so that a
// job's options and the menu can never disagree about a byte. Pure: no PAPPL, no device.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "escp/page.h"
#include "platform/code_pages.h"
#include "printer/printer_text.h"

namespace quill::printer_app {

using Bytes = std::vector<std::uint8_t>;

using Typeface = escp::Typeface;
enum class CharacterStyle { Normal, Outline, Shadow, OutlineShadow };

struct TextSetup {
  Typeface typeface = Typeface::Roman;
  bool draft = false;  // print-quality=draft: the Draft face, whatever the typeface
  int pitch = 10;      // characters per inch: 10, 12, 15, 17 or 20
  int linesPerInch = 6;
  bool emphasized = false;
  bool doubleStrike = false;
  bool italic = false;
  CharacterStyle style = CharacterStyle::Normal;
  code_pages::CodePage codePage = code_pages::CodePage::Pc437;  // escp-code-page
  bool operator==(const TextSetup&) const = default;
};

// One vendor attribute a printer offers: its IPP name, the values it takes as IPP would spell
// them, the value a printer starts with, and the words a person reads for the name and for
// each value (the labels of the web page and of `options`).
struct VendorAttribute {
  enum class Type { Keyword, Integer, Boolean };
  std::string_view name;
  Type type;
  std::vector<std::string_view> values;  // keywords or decimal integers; empty for a boolean
  std::string_view byDefault;
  std::string_view label;
  std::vector<std::string_view> valueLabels;  // one for each of `values`, in their order
};

// escp-typeface, escp-pitch, escp-line-spacing, escp-emphasized, escp-double-strike,
// escp-italic, escp-character-style, escp-code-page, in that order.
std::span<const VendorAttribute> vendorAttributes();

// The attributes' labels as a strings file (PWG 5100.13, "text/strings"), the keys as PAPPL
// looks them up: the attribute's name for its label, "name.value" for each value's.
std::string vendorStrings();

// The value of a named attribute as the job or the printer's defaults give it; nothing when
// neither does.
using AttributeLookup = std::function<std::optional<std::string>(std::string_view name)>;

// What `options` lists of the attributes: for each, its label and name, then each value as
// "-o name=value" with its label, the printer's default marked "(default)". `defaults` gives
// the printer's default (NAME-default) as IPP spells it, or nothing: the table's default then.
std::string vendorOptionsListing(const AttributeLookup& defaults);

// The setup the attributes name; a value outside the attribute's own is noted in `ignored`
// (its name) and the attribute keeps its default.
TextSetup readTextSetup(const AttributeLookup& lookup, bool draftQuality,
                        std::vector<std::string>* ignored = nullptr);

// The character table a text prints in: the bytes that put it in force, sent after ESC @ and
// the entries (ESC t 1 alone for PC437, as table 1 holds it after ESC @; ESC ( t first for any
// other), and the conversion of UTF-8 into it.
struct TextTable {
  code_pages::CodePage page = code_pages::CodePage::Pc437;
  Bytes select;
  PrinterText converter() const { return PrinterText(page); }
};
TextTable textTable(const TextSetup& setup);

// The menu entries that set the printer up for the text, in the order they are sent: the face
// (or Draft), the pitch, the line spacing, then each mode that is on and a character style
// other than normal.
std::vector<int> setupEntries(const TextSetup& setup);

// The entries' bytes, back to back: the command table's lines without the line ends that the
// menu puts after each (a line end would feed the paper before the text).
Bytes entryBytes(std::span<const int> entries);

// The paper a job prints on, in hundredths of millimetres as IPP's media-col gives it.
struct PaperSize {
  int width = 21590;
  int length = 27940;
};

// Columns of the pitch across the printable width: a narrow carriage prints 8 in, a wide one
// (paper wider than 10 in) 13.6 in, and never more than the paper.
int columnsFor(const PaperSize& paper, int pitch);
// Whole lines of the spacing on the page.
int linesFor(const PaperSize& paper, int linesPerInch);
// ESC C: the page length in lines of the spacing in force (1 to 127), else in whole inches
// (ESC C NUL n, 1 to 22), so that a form feed ends the page where the paper does.
Bytes pageLengthBytes(const PaperSize& paper, int linesPerInch);

}  // namespace quill::printer_app
