// The images a job brings (PNG, JPEG), checked against the server's limits before a pixel is
// decoded, then decoded by a row loop of ours into 8-bit grey as the picture shows on white
// paper, and printed through PAPPL's scaling and dithering into the driver's bit-image bands.
// The limits bound the memory and time one job can take: no picture stops the printer.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "printer_app/pappl_seam.h"
#include "printer_app/result.h"

namespace quill::printer_app {

// The largest image the server decodes (its -o max-image-width, max-image-height and
// max-image-pixels). At most 8 bytes a pixel of a line are read (16-bit RGBA), one a pixel kept.
struct ImageLimits {
  std::uint32_t maxWidth = 16384;
  std::uint32_t maxHeight = 16384;
  std::uint64_t maxPixels = 64u << 20;  // 67,108,864: 64 MiB of grey
};

// The limits the server's options give (the defaults where they give none), or why one cannot
// be used.
Result<ImageLimits> readImageLimits(int numOptions, cups_option_t* options);
// The limits of the jobs printed from now on.
void setImageLimits(const ImageLimits& limits);

struct GreyImage {
  int width = 0;
  int height = 0;
  int ppi = 0;                       // pixels per inch, 0 when the image does not say
  std::vector<std::uint8_t> pixels;  // row after row, 0 black to 255 white
};

// The image of a PNG or JPEG document, or why there is none: one past the limits, malformed, or
// ending early.
Result<GreyImage> decodePng(JobDocument& document, const ImageLimits& limits);
Result<GreyImage> decodeJpeg(JobDocument& document, const ImageLimits& limits);

// Registers the filters of image/png and image/jpeg, in place of PAPPL's own decoding of them.
void addImageFilters(pappl_system_t* system);

}  // namespace quill::printer_app
