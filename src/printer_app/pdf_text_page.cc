#include "printer_app/pdf_text_page.h"

#include <cstdio>

#include "platform/code_pages.h"

namespace quill::printer_app {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// The run's characters as the codes of the job's character table, or the first it lacks.
std::optional<char32_t> appendInTable(const std::u32string& text, code_pages::CodePage table,
                                      Bytes& out) {
  for (char32_t c : text) {
    const std::optional<std::uint8_t> code = code_pages::fromUnicode(table, c);
    if (!code) return c;
    out.push_back(*code);
  }
  return std::nullopt;
}

void toggle(bool on, bool base, std::uint8_t start, std::uint8_t end, Bytes& out) {
  if (base) return;
  out.push_back(kEsc);
  out.push_back(on ? start : end);
}

}  // namespace

Result<Bytes> textPageBytes(const TextGrid& grid, const TextSetup& face, const PaperSize& paper) {
  // Each page from the printer's reset: the pages before it may have been graphics, or text of
  // another pitch or margin. ESC C counts in the spacing ESC @ sets.
  Bytes out = {kEsc, '@'};
  const Bytes length = pageLengthBytes(paper, 6);
  out.insert(out.end(), length.begin(), length.end());
  TextSetup setup = face;
  setup.pitch = grid.pitch;
  setup.linesPerInch = grid.linesPerInch == 8 ? 8 : 6;
  const Bytes entries = entryBytes(setupEntries(setup));
  out.insert(out.end(), entries.begin(), entries.end());
  if (grid.linesPerInch == 0) {
    // ESC 3 n counts in 1/180 in on a 24-pin printer, 1/216 in on a 9-pin one: the feed unit.
    out.insert(out.end(), {kEsc, '3', static_cast<std::uint8_t>(grid.spacingUnits)});
  }
  // The job's table (escp-code-page, else the printer's default) put in force after the
  // entries, as for text/plain.
  const TextTable table = textTable(setup);
  out.insert(out.end(), table.select.begin(), table.select.end());
  if (grid.leftMargin > 0) {
    out.insert(out.end(), {kEsc, 'l', static_cast<std::uint8_t>(grid.leftMargin)});
  }
  out.insert(out.end(), static_cast<std::size_t>(grid.topLines), '\n');
  for (int units = grid.topUnits; units > 0; units -= 255) {
    out.insert(out.end(), {kEsc, 'J', static_cast<std::uint8_t>(std::min(units, 255))});
  }
  // No line end after the last line: on the page's last line it would reach the next page,
  // which the form feed would then eject blank.
  int at = 0;
  for (const TextLine& line : grid.lines) {
    for (; at < line.line; ++at) out.insert(out.end(), {'\r', '\n'});
    int column = 0;
    for (const TextRun& run : line.runs) {
      out.insert(out.end(), static_cast<std::size_t>(run.column - column), ' ');
      if (run.bold) toggle(true, setup.emphasized, 'E', 'F', out);
      if (run.italic) toggle(true, setup.italic, '4', '5', out);
      if (const std::optional<char32_t> lacking = appendInTable(run.text, table.page, out)) {
        char text[120];
        std::snprintf(text, sizeof text, "the printer's PC%d table lacks U+%04X, on its line %d",
                      code_pages::info(table.page).number, static_cast<unsigned>(*lacking),
                      line.line + 1);
        return failed(text);
      }
      if (run.italic) toggle(false, setup.italic, '4', '5', out);
      if (run.bold) toggle(false, setup.emphasized, 'E', 'F', out);
      column = run.column + static_cast<int>(run.text.size());
    }
  }
  out.insert(out.end(), {'\r', '\f'});
  return out;
}

}  // namespace quill::printer_app
