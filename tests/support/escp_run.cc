/*
 * Feeds a byte stream to a fresh interpreter and gathers what it leaves into one comparable value.
 * The run in a single block is the reference, and every other way of cutting the same stream is
 * held against it.
 */
#include "support/escp_run.h"

#include <numeric>

namespace quill::testing {

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text += static_cast<char>(value);
  return text;
}

std::vector<escp::Glyph> glyphsOf(const EscpRun& run) {
  std::vector<escp::Glyph> glyphs;
  for (const escp::Page& page : run.pages) {
    glyphs.insert(glyphs.end(), page.glyphs.begin(), page.glyphs.end());
  }
  return glyphs;
}

EscpRun runEscp(std::string_view stream, const escp::Model& model,
                std::span<const std::size_t> cuts, bool finish) {
  EscpRun run;
  escp::Interpreter printer([&](escp::Page&& page) { run.pages.push_back(std::move(page)); },
                            model);
  std::size_t from = 0;
  // Each cut is an absolute offset, so cuts 2 and 3 in a 5-byte stream give blocks of 2, 1 and 2
  // bytes. The offsets must ascend and stay within the stream, or substr gets a wrong length or
  // throws.
  for (std::size_t cut : cuts) {
    printer.feed(asBytes(stream.substr(from, cut - from)));
    from = cut;
  }
  printer.feed(asBytes(stream.substr(from)));
  if (finish) printer.finish();
  run.inProgress = printer.page();
  run.state = printer.state();
  run.warnings = printer.warnings();
  return run;
}

std::string cutThatDiffers(std::string_view stream, const escp::Model& model) {
  for (bool finish : {false, true}) {
    const EscpRun whole = runEscp(stream, model, {}, finish);
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
      const std::size_t cuts[] = {cut};
      if (runEscp(stream, model, cuts, finish) != whole) {
        return "cut after byte " + std::to_string(cut) + (finish ? ", finished" : "");
      }
    }
    // For 4 bytes the cuts are 1, 2 and 3. The empty case is apart because size() - 1 would wrap.
    std::vector<std::size_t> everyByte(stream.empty() ? 0 : stream.size() - 1);
    std::iota(everyByte.begin(), everyByte.end(), std::size_t{1});
    if (runEscp(stream, model, everyByte, finish) != whole) {
      return std::string("one byte a block") + (finish ? ", finished" : "");
    }
  }
  return {};
}

}  // namespace quill::testing
