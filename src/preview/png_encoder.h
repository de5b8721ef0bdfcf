// A page's picture into PNG, grey: the ink of an 8-bit alpha image (cairo's A8, 255 for black)
// as 1-bit grey when every pixel is black or white, which is then the smaller by far, and as
// 8-bit grey otherwise, each without loss. Deflated fast: a page of text is mostly white rows,
// which the quickest level packs nearly as well as the slowest.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace quill::preview {

// Takes the file's bytes in order; false when they could not be written, which ends it.
using PngSink = std::function<bool(std::string_view bytes)>;

// Writes the image of `width` by `height` pixels, rows `stride` bytes apart, as a PNG of
// `dotsPerInch`. False when the sink failed or zlib could not work.
bool writeInkPng(const std::uint8_t* ink, int width, int height, int stride, int dotsPerInch,
                 const PngSink& sink);

}  // namespace quill::preview
