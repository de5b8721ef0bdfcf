// ESC/P streams read by the interpreter as the tests need them: whole, in blocks, and checked
// against every cut into two blocks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "escp/interpreter.h"

namespace quill::testing {

// The lengths the tests write positions with, in page units, and the byte that begins commands.
namespace escp_units {
inline constexpr int kIn = escp::kUnitsPerInch;
inline constexpr int kLeft = kIn / 4;  // the first printable column of both models
inline constexpr int kLine = kIn / 6;
inline constexpr int kCol = kIn / 10;  // a character at 10 cpi
inline const std::string kEsc = "\x1B";
}  // namespace escp_units

// A stream written as text, with control bytes spelled out: bytes({0x1B, 'W', 1}) + "AB".
std::string bytes(std::initializer_list<int> values);
inline std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Everything a run leaves: the pages ejected, the one in progress, the state and the warnings.
struct EscpRun {
  std::vector<escp::Page> pages;
  escp::Page inProgress;
  escp::PrinterState state;
  escp::Warnings warnings;
  bool operator==(const EscpRun&) const = default;
};

// Every glyph printed, page after page (the page in progress left out).
std::vector<escp::Glyph> glyphsOf(const EscpRun& run);

// Feeds the stream to one interpreter in blocks cut after each of `cuts` (ascending offsets),
// then finish() when asked.
EscpRun runEscp(std::string_view stream, const escp::Model& model = escp::kModel24Pin,
                std::span<const std::size_t> cuts = {}, bool finish = true);

// The first way of feeding the stream (a cut into two blocks at each offset, then one byte a
// block) whose run differs from the run in one block, described; empty when none does.
std::string cutThatDiffers(std::string_view stream, const escp::Model& model = escp::kModel24Pin);

}  // namespace quill::testing
