#include "platform/code_pages.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

namespace quill::code_pages {
namespace {

using UpperHalf = std::array<char32_t, 128>;

constexpr UpperHalf upper(std::u32string_view text) {
  UpperHalf half{};
  for (std::size_t i = 0; i < half.size(); ++i) half[i] = text[i];
  return half;
}

// PC437's upper half is the screen's own (cp437.h), but for 255: the screen shows a blank where
// the printer's table has the no-break space.
constexpr UpperHalf kPc437 = [] {
  UpperHalf half{};
  for (std::size_t i = 0; i < half.size(); ++i) half[i] = cp437::kGlyphs[0x80 + i];
  half[0x7F] = U'\u00A0';
  return half;
}();

// The published tables, a row of sixteen codes a line from 128. The soft hyphen (U+00AD) and
// the no-break space are written as escapes, being invisible.
constexpr std::u32string_view kPc850Text =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜø£Ø×ƒ"
    U"áíóúñÑªº¿®¬½¼¡«»"
    U"░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐"
    U"└┴┬├─┼ãÃ╚╔╩╦╠═╬¤"
    U"ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀"
    U"ÓßÔÒõÕµþÞÚÛÙýÝ¯´"
    U"\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0";
constexpr UpperHalf kPc850 = upper(kPc850Text);

// PC858 is PC850 with the euro sign in place of the dotless i.
constexpr UpperHalf kPc858 = [] {
  UpperHalf half = kPc850;
  half[0xD5 - 0x80] = U'€';
  return half;
}();

constexpr UpperHalf kPc852 = upper(
    U"ÇüéâäůćçłëŐőîŹÄĆ"
    U"ÉĹĺôöĽľŚśÖÜŤťŁ×č"
    U"áíóúĄąŽžĘę¬źČş«»"
    U"░▒▓│┤ÁÂĚŞ╣║╗╝Żż┐"
    U"└┴┬├─┼Ăă╚╔╩╦╠═╬¤"
    U"đĐĎËďŇÍÎě┘┌█▄ŢŮ▀"
    U"ÓßÔŃńňŠšŔÚŕŰýÝţ´"
    U"\u00AD˝˛ˇ˘§÷¸°¨˙űŘř■\u00A0");

// PC860, PC863 and PC865 keep PC437's lines, blocks and Greek from 176 and change letters below.
constexpr UpperHalf withPc437From176(std::u32string_view first48) {
  UpperHalf half = kPc437;
  for (std::size_t i = 0; i < 48; ++i) half[i] = first48[i];
  return half;
}

constexpr UpperHalf kPc860 = withPc437From176(
    U"ÇüéâãàÁçêÊèÍÔìÃÂ"
    U"ÉÀÈôõòÚùÌÕÜ¢£Ù₧Ó"
    U"áíóúñÑªº¿Ò¬½¼¡«»");

constexpr UpperHalf kPc863 = withPc437From176(
    U"ÇüéâÂà¶çêëèïî‗À§"
    U"ÉÈÊôËÏûù¤ÔÜ¢£ÙÛƒ"
    U"¦´óú¨¸³¯Î⌐¬½¼¾«»");

constexpr UpperHalf kPc865 = withPc437From176(
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜø£Ø₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«¤");

constexpr UpperHalf kPc866 = upper(
    U"АБВГДЕЖЗИЙКЛМНОП"
    U"РСТУФХЦЧШЩЪЫЬЭЮЯ"
    U"абвгдежзийклмноп"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"рстуфхцчшщъыьэюя"
    U"ЁёЄєЇїЎў°∙·√№¤■\u00A0");

// d2 d3 of ESC ( t, from the ESC/P 2 command reference's list of registered character tables
// (the command "Assign character table"): 1 0 PC437, 3 0 PC850, 7 0 PC860, 8 0 PC863, 9 0
// PC865, 10 0 PC852, 14 0 PC866, 44 0 PC858.
constexpr CodePageInfo kInfo[] = {
    {CodePage::Pc437, 437, "pc437", "PC437 (USA)", 1, 0},
    {CodePage::Pc850, 850, "pc850", "PC850 (Multilingual)", 3, 0},
    {CodePage::Pc852, 852, "pc852", "PC852 (East Europe)", 10, 0},
    {CodePage::Pc858, 858, "pc858", "PC858 (Multilingual with the euro)", 44, 0},
    {CodePage::Pc860, 860, "pc860", "PC860 (Portugal)", 7, 0},
    {CodePage::Pc863, 863, "pc863", "PC863 (Canada-French)", 8, 0},
    {CodePage::Pc865, 865, "pc865", "PC865 (Norway)", 9, 0},
    {CodePage::Pc866, 866, "pc866", "PC866 (Russia)", 14, 0},
};
constexpr const UpperHalf* kUpper[] = {&kPc437, &kPc850, &kPc852, &kPc858,
                                       &kPc860, &kPc863, &kPc865, &kPc866};
static_assert(std::size(kInfo) == std::size(kUpper));
static_assert(kPc850Text.size() == 128);

// (Unicode, code) sorted by Unicode, for the way back.
using Reverse = std::array<std::pair<char32_t, std::uint8_t>, 128>;
constexpr Reverse reverse(const UpperHalf& half) {
  Reverse table{};
  for (std::size_t i = 0; i < half.size(); ++i) {
    table[i] = {half[i], static_cast<std::uint8_t>(0x80 + i)};
  }
  std::sort(table.begin(), table.end());
  return table;
}
constexpr std::array<Reverse, std::size(kUpper)> kReverse = [] {
  std::array<Reverse, std::size(kUpper)> tables{};
  for (std::size_t i = 0; i < tables.size(); ++i) tables[i] = reverse(*kUpper[i]);
  return tables;
}();

// Direct look-ups for the two blocks that text for a printer mostly draws on, Latin-1 and the
// box drawing and block elements (U+2500-U+25FF), ASCII in the first; 0 stands for none.
constexpr char32_t kBoxBase = 0x2500;
using Block = std::array<std::uint8_t, 256>;
template <char32_t kBase>
constexpr std::array<Block, std::size(kUpper)> kBlocks = [] {
  std::array<Block, std::size(kUpper)> blocks{};
  for (std::size_t page = 0; page < blocks.size(); ++page) {
    if (kBase == 0) {
      for (std::size_t c = 0x20; c < 0x7F; ++c) blocks[page][c] = static_cast<std::uint8_t>(c);
    }
    for (std::size_t i = 0; i < 128; ++i) {
      const char32_t c = (*kUpper[page])[i];
      if (c >= kBase && c < kBase + 256)
        blocks[page][c - kBase] = static_cast<std::uint8_t>(0x80 + i);
    }
  }
  return blocks;
}();

}  // namespace

std::span<const CodePageInfo> all() { return kInfo; }

const CodePageInfo& info(CodePage page) { return kInfo[static_cast<std::size_t>(page)]; }

std::optional<CodePage> fromNumber(int number) {
  for (const CodePageInfo& table : kInfo) {
    if (table.number == number) return table.page;
  }
  return std::nullopt;
}

std::optional<CodePage> fromKeyword(std::string_view keyword) {
  for (const CodePageInfo& table : kInfo) {
    if (table.keyword == keyword) return table.page;
  }
  return std::nullopt;
}

std::optional<CodePage> fromEscpTable(std::uint8_t table, std::uint8_t variant) {
  for (const CodePageInfo& page : kInfo) {
    if (page.escpTable == table && page.escpVariant == variant) return page.page;
  }
  return std::nullopt;
}

char32_t upperHalf(CodePage page, std::uint8_t code) {
  return (*kUpper[static_cast<std::size_t>(page)])[code & 0x7F];
}

std::optional<std::uint8_t> fromUnicode(CodePage page, char32_t character) {
  const auto at = static_cast<std::size_t>(page);
  if (character < 0x100 || (character >= kBoxBase && character < kBoxBase + 0x100)) {
    const std::uint8_t code =
        character < 0x100 ? kBlocks<0>[at][character] : kBlocks<kBoxBase>[at][character - kBoxBase];
    if (code == 0) return std::nullopt;
    return code;
  }
  const Reverse& table = kReverse[at];
  const auto it =
      std::lower_bound(table.begin(), table.end(), std::pair{character, std::uint8_t{0}});
  if (it == table.end() || it->first != character) return std::nullopt;
  return it->second;
}

}  // namespace quill::code_pages
