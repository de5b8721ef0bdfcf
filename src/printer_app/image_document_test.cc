/*
 * Builds small PNG and JPEG images in memory with libpng and libjpeg, decodes them with decodePng
 * and decodeJpeg, and checks either the grey pixels or the reason for refusal. The writers draw a
 * left half that is black and a right half that is white or nearly so, so the expected grey
 * depends on the column alone. MemoryDocument carries the bytes to the decoder through a fake job,
 * along the JobDocument interface that a real job uses. Broken inputs are made by cutting or
 * altering the bytes of a good image. The last test covers how server options become limits.
 */
#include "printer_app/image_document.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fake_job_seam.h"

namespace quill::printer_app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A document in memory, as the fake job reads it.
struct MemoryDocument {
  // Declared before the document opened from it, so it is destroyed after it.
  testing::FakeJob job;
  std::unique_ptr<JobDocument> document;
  explicit MemoryDocument(Bytes bytes) {
    job.document = std::move(bytes);
    document = std::move(*job.openDocument());
  }
};

// A picture of 16 x 4 pixels, the left half black and the right half white, in one of PNG's
// kinds; where the kind has alpha, the right half is black made transparent (white paper shows).
struct PngKind {
  const char* name;
  int colour;
  // Bits per channel, or per palette index.
  int depth;
  bool interlaced = false;
};

// One row buffer serves the whole image, because the picture does not change from line to line.
// The result is the complete file, signature to IEND.
Bytes writePng(const PngKind& kind, png_uint_32 width = 16, png_uint_32 height = 4) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, std::size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, kind.depth, kind.colour,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
  if (kind.colour == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
  // decodePng turns this back into (7087 * 254 + 5000) / 10000 = 180 pixels per inch.
  png_set_pHYs(png, info, 7087, 7087, PNG_RESOLUTION_METER);  // 180 dpi
  png_write_info(png, info);
  const bool alpha = kind.colour & PNG_COLOR_MASK_ALPHA;
  const int channels = png_get_channels(png, info);
  // The value that means white or opaque: 3 at 2 bits, 65535 at 16. In the palette it is index 1,
  // the white entry.
  const int most = kind.colour == PNG_COLOR_TYPE_PALETTE ? 1 : (1 << kind.depth) - 1;
  std::vector<std::uint8_t> row((width * channels * kind.depth + 7) / 8);
  // A row wider than 4096 stays all zero: the 20000-pixel case is refused on its header, so its
  // picture does not matter.
  for (png_uint_32 x = 0; x < width && width <= 4096; ++x) {
    const bool black = x < width / 2;
    for (int c = 0; c < channels; ++c) {
      const bool isAlpha = alpha && c == channels - 1;
      // With alpha, the colour is 0 everywhere and only the alpha differs, so white on the right
      // can come only from overWhite: alpha 0 gives (0 + 255 * 255 + 127) / 255 = 255.
      const int value = isAlpha ? (black ? most : 0) : (alpha || black ? 0 : most);
      const std::size_t bit = (x * channels + c) * kind.depth;
      if (kind.depth == 16) {
        // PNG stores 16-bit samples high byte first.
        row[bit / 8] = static_cast<std::uint8_t>(value >> 8);
        row[bit / 8 + 1] = static_cast<std::uint8_t>(value);
      } else {
        // Leftmost pixels take the high bits of a byte. At 2 bits, x = 9 starts at bit 18, so 3 is
        // shifted left by 4 into byte 2.
        row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - kind.depth - bit % 8));
      }
    }
  }
  // Seven passes for Adam7, otherwise one; libpng wants the full rows in each pass and picks out
  // the pixels itself.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(ImageDocument, EveryKindOfPngPrintsAsItsPicture) {
  const PngKind kinds[] = {
      {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1},
      {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2},
      {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4},
      {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8},
      {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16},
      {"palette", PNG_COLOR_TYPE_PALETTE, 1},
      {"RGB", PNG_COLOR_TYPE_RGB, 8},
      {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16},
      {"interlaced", PNG_COLOR_TYPE_GRAY, 8, true},
  };
  for (const PngKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    MemoryDocument in(writePng(kind));
    const Result<GreyImage> image = decodePng(*in.document, {});
    ASSERT_TRUE(image) << image.reason();
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(image->height, 4);
    EXPECT_EQ(image->ppi, 180);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Exact equality holds because PNG is lossless and the two ends of each depth's range
        // scale to exactly 0 and 255.
        EXPECT_EQ(image->pixels[y * 16 + x], x < 8 ? 0 : 255) << x << "," << y;
      }
    }
  }
}

// What no printer should decode: an image past the limits is refused from its header, before a
// line is decoded; one that ends early or is not what it says is refused with why.
TEST(ImageDocument, AnImagePastTheLimitsOrMalformedIsRefusedWithWhy) {
  const Bytes small = writePng({"grey", PNG_COLOR_TYPE_GRAY, 8});
  // The last 12 bytes are the IEND chunk, so cutting 20 also reaches into the image data chunk,
  // and pngData runs out while libpng still wants bytes.
  Bytes truncated(small.begin(), small.begin() + static_cast<std::ptrdiff_t>(small.size() - 20));
  Bytes corrupt = small;
  corrupt[corrupt.size() - 30] ^= 0xFF;  // in the image data, whose checksum then fails
  struct Case {
    const char* name;
    Bytes bytes;
    ImageLimits limits;
    // Only the start of the message is compared, so a case can leave out the part that libpng
    // words.
    const char* reason;
  };
  // The width and height cases stop in libpng's own header check, whose warning decodePng reports.
  // The pixel-count case, 16 x 4 = 64 against 63, passes that check and is refused by
  // withinLimits.
  const Case cases[] = {
      {"wider than the limit",
       writePng({"grey", PNG_COLOR_TYPE_GRAY, 1}, 20000, 2),
       {},
       "The PNG image cannot be read: Image width exceeds user limit in IHDR (this printer takes "
       "at most 16384 x 16384 pixels, 67108864 in all)"},
      {"taller than the limit",
       writePng({"grey", PNG_COLOR_TYPE_GRAY, 1}, 2, 20000),
       {},
       "The PNG image cannot be read: Image height exceeds user limit in IHDR"},
      {"more pixels than the limit",
       small,
       {16384, 16384, 63},
       "The PNG image is 16 x 4 pixels: this printer takes at most 16384 x 16384 pixels, 63 in "
       "all"},
      {"ends early", truncated, {}, "The PNG image cannot be read: it ends early"},
      {"corrupt", corrupt, {}, "The PNG image cannot be read: "},
      {"not a PNG", Bytes(100, 'x'), {}, "The PNG image cannot be read: Not a PNG file"},
      {"empty", {}, {}, "The PNG image cannot be read: it ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDocument in(c.bytes);
    const Result<GreyImage> image = decodePng(*in.document, c.limits);
    EXPECT_FALSE(image);
    EXPECT_TRUE(image.reason().starts_with(c.reason)) << image.reason();
  }
}

Bytes writeJpeg(int width, int height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  // jpeg_mem_dest allocates the buffer when given null, and the caller must free it.
  unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &data, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  // Needs in_color_space set first, and resets the density, so the density is assigned after it.
  jpeg_set_defaults(&info);
  info.density_unit = 1;
  info.X_density = info.Y_density = 120;
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    // Black and white halves, the right one speckled so that its data is long.
    for (int x = 0; x < width; ++x) row[x] = x < width / 2 ? 0 : 255 - ((x * 7 ^ y * 13) & 31);
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  // Flushes the last data and settles the pointer and size, so the copy is taken after this.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(data, data + size);
  std::free(data);
  return out;
}

TEST(ImageDocument, AJpegDecodesWithinItsLimitsAndIsRefusedOutsideThem) {
  {
    MemoryDocument in(writeJpeg(64, 16));
    const Result<GreyImage> image = decodeJpeg(*in.document, {});
    ASSERT_TRUE(image) << image.reason();
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->ppi, 120);
    // JPEG is lossy, so these are bounds. Row 8, column 60 was written as 255 - 12 = 243.
    EXPECT_LT(image->pixels[8 * 64 + 4], 20);
    EXPECT_GT(image->pixels[8 * 64 + 60], 235);
  }
  const Bytes small = writeJpeg(256, 256);
  // The frame's header (SOF0) claims 20000 x 20000 pixels: refused before a line is decoded.
  Bytes huge = small;
  // After the two marker bytes come a two-byte length and one byte of precision, then height and
  // width, high byte first. 20000 is 0x4E20.
  for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 20000 >> 8;
      huge[i + 6] = huge[i + 8] = 20000 & 0xFF;
      break;
    }
  }
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  };
  // Both cuts make jpegFill supply an end-of-image marker. In the header that raises a libjpeg
  // error; in the data the row loop stops and decodeJpeg refuses the image. The empty document
  // also reads as early end, since endedEarly is looked at before libjpeg's message is used.
  const Case cases[] = {
      {"past the limits", huge,
       "The JPEG image is 20000 x 20000 pixels: this printer takes at most"},
      {"ends in its data", Bytes(small.begin(), small.end() - 400), "The JPEG image ends early"},
      {"ends in its header", Bytes(small.begin(), small.begin() + 100),
       "The JPEG image ends early"},
      {"not a JPEG", Bytes(100, 'x'), "The JPEG image cannot be read: Not a JPEG file"},
      {"empty", {}, "The JPEG image ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDocument in(c.bytes);
    const Result<GreyImage> image = decodeJpeg(*in.document, {});
    EXPECT_FALSE(image);
    EXPECT_TRUE(image.reason().starts_with(c.reason)) << image.reason();
  }
}

TEST(ImageDocument, TheLimitsAreTheServersOptions) {
  cups_option_t* options = nullptr;
  int n = cupsAddOption("max-image-pixels", "1000", 0, &options);
  n = cupsAddOption("max-image-width", "500", n, &options);
  const Result<ImageLimits> limits = readImageLimits(n, options);
  ASSERT_TRUE(limits) << limits.reason();
  EXPECT_EQ(limits->maxPixels, 1000u);
  EXPECT_EQ(limits->maxWidth, 500u);
  EXPECT_EQ(limits->maxHeight, ImageLimits{}.maxHeight);
  // "-1" fails because an unsigned parse takes no minus sign, "12x" because text is left over, and
  // the last fits 64 bits but passes 1 << 20.
  for (const char* bad : {"0", "-1", "12x", "", "99999999999"}) {
    // cupsAddOption replaces an option of the same name, so each pass tests one bad height beside
    // the valid width and pixel count.
    n = cupsAddOption("max-image-height", bad, n, &options);
    EXPECT_EQ(
        readImageLimits(n, options).reason(),
        "max-image-height '" + std::string(bad) + "' is not a whole number from 1 to 1048576");
  }
  cupsFreeOptions(n, options);
}

}  // namespace
}  // namespace quill::printer_app
