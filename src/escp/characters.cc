#include "escp/characters.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quill::escp {
namespace {

// The twelve codes a national set replaces, and what each set of ESC R prints there, in order.
constexpr std::array<std::uint8_t, 12> kReplaced = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D,
                                                    0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
struct NationalSet {
  std::uint8_t number;
  std::u32string_view characters;
};
constexpr NationalSet kNationalSets[] = {
    {0, U"#$@[\\]^`{|}~"},   // USA
    {1, U"#$à°ç§^`éùè¨"},    // France
    {2, U"#$§ÄÖÜ^`äöüß"},    // Germany
    {3, U"£$@[\\]^`{|}~"},   // United Kingdom
    {4, U"#$@ÆØÅ^`æøå~"},    // Denmark I
    {5, U"#¤ÉÄÖÅÜéäöåü"},    // Sweden
    {6, U"#$@°\\é^ùàòèì"},   // Italy
    {7, U"₧$@¡Ñ¿^`¨ñ}~"},    // Spain I
    {8, U"#$@[¥]^`{|}~"},    // Japan
    {9, U"#¤ÉÆØÅÜéæøåü"},    // Norway
    {10, U"#$ÉÆØÅÜéæøåü"},   // Denmark II
    {11, U"#$á¡Ñ¿é`íñóú"},   // Spain II
    {12, U"#$á¡Ñ¿éüíñóú"},   // Latin America
    {13, U"#$@[₩]^`{|}~"},   // Korea
    {64, U"#$§°'\"¶`©®†™"},  // Legal
};

const NationalSet* findSet(std::uint8_t number) {
  for (const NationalSet& set : kNationalSets) {
    if (set.number == number) return &set;
  }
  return nullptr;
}

char32_t ascii(std::uint8_t code, std::uint8_t nationalSet) {
  // Most text is letters and digits, which no set replaces.
  if (nationalSet == 0 || std::find(kReplaced.begin(), kReplaced.end(), code) == kReplaced.end()) {
    return code;
  }
  if (const NationalSet* set = findSet(nationalSet)) {
    for (std::size_t i = 0; i < kReplaced.size(); ++i) {
      if (kReplaced[i] == code) return set->characters[i];
    }
  }
  return code;
}

}  // namespace

std::optional<code_pages::CodePage> codePageOf(CharacterTable table) {
  const int page = static_cast<int>(table) - 1;
  if (page < 0 || page >= static_cast<int>(code_pages::all().size())) return std::nullopt;
  return static_cast<code_pages::CodePage>(page);
}

std::optional<CharacterTable> registeredTable(std::uint8_t table, std::uint8_t variant) {
  if (table == 0 && variant == 0) return CharacterTable::Italic;
  if (const std::optional<code_pages::CodePage> page = code_pages::fromEscpTable(table, variant)) {
    return tableOf(*page);
  }
  return std::nullopt;
}

bool isNationalSet(std::uint8_t set) { return findSet(set) != nullptr; }

CharacterCode characterFor(std::uint8_t code, CharacterTable table, std::uint8_t nationalSet,
                           bool upperControls) {
  using Kind = CharacterCode::Kind;
  if (code < 0x20) return {.kind = Kind::Control, .control = code};
  if (code == 0x7F) return {};
  if (code < 0x80) return {.kind = Kind::Printable, .character = ascii(code, nationalSet)};
  if (const std::optional<code_pages::CodePage> page = codePageOf(table)) {
    const char32_t character = code_pages::upperHalf(*page, code);
    // The no-break space at 255 prints as the blank it is.
    return {.kind = Kind::Printable, .character = character == U'\u00A0' ? U' ' : character};
  }
  const std::uint8_t lower = code - 0x80;
  if (lower < 0x20) {
    if (!upperControls) return {};
    return {.kind = Kind::Control, .control = lower};
  }
  if (lower == 0x7F) return {};
  return {.kind = Kind::Printable, .character = ascii(lower, nationalSet), .italic = true};
}

int proportionalWidth360(char32_t c) {
  // The reference's widths for the punctuation and digits; the letters in the model's own classes
  // of narrow, normal and wide; box drawing a full tenth of an inch so that lines join.
  if (c >= 0x2500 && c < 0x25A0) return 36;
  switch (c) {
    case U'!':
    case U'\'':
    case U',':
    case U'.':
    case U':':
    case U';':
    case U'`':
    case U'|':
    case U'I':
    case U'i':
    case U'j':
    case U'l':
      return 18;
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'{':
    case U'}':
    case U'f':
    case U'r':
    case U't':
      return 24;
    case U'%':
    case U'&':
      return 36;
    case U'@':
    case U'M':
    case U'W':
    case U'm':
    case U'w':
      return 42;
    case U'J':
      return 30;
    default:
      break;
  }
  if (c >= U'A' && c <= U'Z') return 36;
  return 30;
}

}  // namespace quill::escp
