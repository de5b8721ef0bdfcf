// The entry point of quillmnu-preview.so: the table of platform/preview_module.h over the C++
// renderer. One book of fonts serves every render of the process, so that fontconfig is asked
// once and a stand-in font is warned of once.
#include "platform/preview_module.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "preview/print_render.h"

namespace {

using namespace quill::preview;

// Built at the first call, from render or describeFonts, and kept from then on, so both work with
// the same resolved fonts.
FontBook& fonts() {
  static FontBook book;
  return book;
}

// Keeps at most size - 1 bytes and ends them with a zero byte: with a size of 8, a text of 10
// bytes is cut to 7. The size must be at least 1, since size - 1 wraps round at zero.
void copy(const std::string& text, char* into, std::size_t size) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(into, text.data(), n);
  into[n] = '\0';
}

void render(int spool, const char* target, const QuillPreviewSettings* settings,
            int firstPageToWrite, int (*stopped)(void), QuillPreviewReport* report) {
  *report = QuillPreviewReport{};
  DocumentOptions options;
  if (settings->dpi > 0) options.dpi = settings->dpi;
  // Thousandths of an inch become units of kUnitsPerInch, rounded to the nearest: 500 gives half
  // of kUnitsPerInch.
  options.top =
      static_cast<int>(std::lround(settings->topMils * (quill::escp::kUnitsPerInch / 1000.0)));
  options.firstPageToWrite = std::max(1, firstPageToWrite);
  if (stopped != nullptr) options.stopped = [stopped] { return stopped() != 0; };
  const RenderReport result = renderPrintFile(
      spool, target, settings->format == kQuillPreviewPng ? Format::Png : Format::Pdf, fonts(),
      options, settings->pins == 9 ? quill::escp::kModel9Pin : quill::escp::kModel24Pin);
  report->stopped = result.stopped ? 1 : 0;
  report->pages = result.pages;
  report->finishedPages = result.finishedPages;
  if (result.failure) {
    // A failure that carries no error number is reported as EIO, so that error is nonzero after
    // each failure.
    report->error = result.failure->error != 0 ? result.failure->error : EIO;
    copy(result.failure->reason, report->reason, sizeof report->reason);
  }
  std::string warnings;
  for (const std::string& line : result.warnings) warnings += line + "\n";
  copy(warnings, report->warnings, sizeof report->warnings);
}

std::size_t describeFonts(char* text, std::size_t size) {
  std::string lines;
  for (const TypefaceFonts& face : typefaceFonts()) {
    const ResolvedFont& font = fonts().fontOf(face.face);
    lines += std::string(face.name) + ": " + font.family;
    if (font.standIn)
      lines +=
          " (in place of " + std::string(face.fonts.front().family) + ", " + font.package + ")";
    lines += "\n";
  }
  // With a size of 0 nothing is written, so a caller can ask for the length first. The result
  // counts the whole text and its closing zero byte, even when the copy was cut.
  if (size > 0) copy(lines, text, size);
  return lines.size() + 1;
}

constexpr QuillPreviewModule kModule{QUILLMNU_PREVIEW_ABI, render, describeFonts};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuillPreviewModule*
quillmnu_preview_module() {
  return &kModule;
}
