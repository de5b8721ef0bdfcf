#include "printer_app/image_document.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <charconv>
#include <csetjmp>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>

#include "printer_app/escp_driver.h"
#include "printer_app/job_run.h"
#include "printer_app/pappl_faults.h"

namespace quill::printer_app {
namespace {

std::mutex limitsLock;
ImageLimits& limitsValue() {
  static ImageLimits limits;
  return limits;
}

ImageLimits currentLimits() {
  const std::lock_guard<std::mutex> hold(limitsLock);
  return limitsValue();
}

// The option's number from 1 to `most`, `value` where it is not given, or why not.
Result<std::uint64_t> readLimit(const char* name, int numOptions, cups_option_t* options,
                                std::uint64_t most, std::uint64_t value) {
  const char* text = cupsGetOption(name, numOptions, options);
  if (!text) return value;
  const std::string_view s = text;
  std::uint64_t read = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), read);
  if (error != std::errc() || end != s.data() + s.size() || read < 1 || read > most) {
    return failed(std::string(name) + " '" + std::string(s) + "' is not a whole number from 1 to " +
                  std::to_string(most));
  }
  return read;
}

std::string limitsText(const ImageLimits& limits) {
  return "this printer takes at most " + std::to_string(limits.maxWidth) + " x " +
         std::to_string(limits.maxHeight) + " pixels, " + std::to_string(limits.maxPixels) +
         " in all";
}

std::string tooLarge(std::string_view kind, std::uint64_t width, std::uint64_t height,
                     const ImageLimits& limits) {
  return "The " + std::string(kind) + " image is " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels: " + limitsText(limits);
}

bool withinLimits(std::uint64_t width, std::uint64_t height, const ImageLimits& limits) {
  return width >= 1 && height >= 1 && width <= limits.maxWidth && height <= limits.maxHeight &&
         width * height <= limits.maxPixels;
}

// ---- PNG ----

// What a decoding keeps across libpng's jump back on an error: in memory that libpng is given,
// never in a local variable that the jump may leave indeterminate.
struct PngRead {
  JobDocument* document;
  // The first error libpng or the document gave, or why the image is refused.
  std::string error;
  std::string warning;  // the last warning, which says what an error of the header was
  bool refused = false;
  GreyImage image;
  std::vector<std::uint8_t> withAlpha;
};

[[noreturn]] void pngFailed(png_structp png, png_const_charp message) {
  auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
  if (read->error.empty()) read->error = message;
  png_longjmp(png, 1);
}

// libpng's warnings (an unknown chunk, a bad gamma) change nothing that prints; one before an
// error of the header says what is wrong with it (an image past the limits).
void pngWarned(png_structp png, png_const_charp message) {
  static_cast<PngRead*>(png_get_error_ptr(png))->warning = message;
}

void pngData(png_structp png, png_bytep data, std::size_t length) {
  auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
  for (std::size_t got = 0; got < length;) {
    bool ended = false;
    {
      // png_error jumps out of this frame: nothing with a destructor may stand in it then.
      const Result<std::size_t> n = read->document->read({data + got, length - got});
      if (n && *n > 0) {
        got += *n;
      } else {
        if (read->error.empty())
          read->error = n ? "it ends early" : "it cannot be read: " + n.reason();
        ended = true;
      }
    }
    if (ended) png_error(png, "read");
  }
}

// White paper under an image's transparency.
std::uint8_t overWhite(std::uint8_t grey, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((grey * alpha + 255 * (255 - alpha) + 127) / 255);
}

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFailed(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// libjpeg's warnings would go to standard error, a line for each bad byte of a hostile file.
void jpegMessage(j_common_ptr) {}

// As PngRead: what a decoding keeps across libjpeg's jump back, in memory libjpeg is given.
struct JpegSource {
  jpeg_source_mgr manager;
  JobDocument* document;
  std::vector<std::uint8_t> buffer;
  bool endedEarly = false;
  std::string readError;
  bool refused = false;
  GreyImage image;
};

boolean jpegFill(j_decompress_ptr info) {
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  const Result<std::size_t> n = source->document->read(source->buffer);
  if (!n || *n == 0) {
    // An end of image in place of the data that is not there ends the decoder's reading; the
    // image is refused for it afterwards.
    if (!n) source->readError = n.reason();
    source->endedEarly = true;
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    source->manager.next_input_byte = source->buffer.data();
    source->manager.bytes_in_buffer = 2;
    return TRUE;
  }
  source->manager.next_input_byte = source->buffer.data();
  source->manager.bytes_in_buffer = *n;
  return TRUE;
}

void jpegSkip(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  while (count > 0) {
    if (source->manager.bytes_in_buffer == 0) jpegFill(info);
    const std::size_t step =
        std::min(source->manager.bytes_in_buffer, static_cast<std::size_t>(count));
    source->manager.next_input_byte += step;
    source->manager.bytes_in_buffer -= step;
    count -= static_cast<long>(step);
    if (source->endedEarly) return;
  }
}

void jpegNothing(j_decompress_ptr) {}

// The MIME filter of image/png and image/jpeg: the image decoded by us, then scaled and
// dithered by PAPPL into the driver's raster callbacks (which hold the device).
bool printImage(pappl_job_t* job, pappl_device_t* device, void* context) {
  const bool png = context != nullptr;
  PapplJob seam(job, device, nullptr);
  // A run of this job that another one (PAPPL 1.3 may start one twice) already ended reads
  // nothing: that run's end removed the file and freed its name.
  if (const std::optional<bool> settled = settledOutcome(seam)) return *settled;
  const Result<std::unique_ptr<JobDocument>> document = seam.openDocument();
  if (!document) return refuseJob(seam, document.reason());
  const ImageLimits limits = currentLimits();
  const Result<GreyImage> image =
      png ? decodePng(**document, limits) : decodeJpeg(**document, limits);
  if (!image) return refuseJob(seam, image.reason());
  pappl_pr_options_t* options = seam.printOptions();
  if (!options) return refuseJob(seam, "The job's print options cannot be made");
  return papplJobFilterImage(job, device, options, image->pixels.data(), image->width,
                             image->height, 1, image->ppi, false);
}

}  // namespace

Result<ImageLimits> readImageLimits(int numOptions, cups_option_t* options) {
  ImageLimits limits;
  const Result<std::uint64_t> width =
      readLimit("max-image-width", numOptions, options, 1u << 20, limits.maxWidth);
  const Result<std::uint64_t> height =
      readLimit("max-image-height", numOptions, options, 1u << 20, limits.maxHeight);
  const Result<std::uint64_t> pixels =
      readLimit("max-image-pixels", numOptions, options, std::uint64_t{1} << 32, limits.maxPixels);
  for (const Result<std::uint64_t>* limit : {&width, &height, &pixels}) {
    if (!*limit) return failed(limit->reason());
  }
  limits.maxWidth = static_cast<std::uint32_t>(*width);
  limits.maxHeight = static_cast<std::uint32_t>(*height);
  limits.maxPixels = *pixels;
  return limits;
}

void setImageLimits(const ImageLimits& limits) {
  const std::lock_guard<std::mutex> hold(limitsLock);
  limitsValue() = limits;
}

Result<GreyImage> decodePng(JobDocument& document, const ImageLimits& limits) {
  PngRead read{&document, {}, {}, false, {}, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, pngFailed, pngWarned);
  if (!png) return failed("The PNG image cannot be read: no memory for its reader");
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (read.refused) return failed(read.error);
    // An error of the header follows the warning that says what is wrong with it.
    if (read.error.find("IHDR") != std::string::npos && !read.warning.empty()) {
      return failed("The PNG image cannot be read: " + read.warning + " (" + limitsText(limits) +
                    ")");
    }
    return failed("The PNG image cannot be read: " + read.error);
  }
  GreyImage& image = read.image;
  std::vector<std::uint8_t>& withAlpha = read.withAlpha;
  if (!info) png_error(png, "no memory for its reader");
  png_set_read_fn(png, &read, pngData);
  // libpng refuses a larger image in its header, before any line is decoded, and bounds what
  // one ancillary chunk may take (a compressed text, a colour profile).
  png_set_user_limits(png, limits.maxWidth, limits.maxHeight);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!withinLimits(width, height, limits)) {
    read.error = tooLarge("PNG", width, height, limits);
    read.refused = true;
    png_longjmp(png, 1);
  }
  // Whatever its kind (1 to 16 bits of grey, a palette, RGB, transparency), the image comes as
  // 8-bit grey, with its alpha where it has one.
  png_set_expand(png);
  png_set_scale_16(png);
  const png_byte colour = png_get_color_type(png, info);
  if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  if (png_get_bit_depth(png, info) != 8 || channels < 1 || channels > 2) {
    png_error(png, "its kind of pixel is not one of PNG's");
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(std::size_t{width} * height);
  if (channels == 2) withAlpha.resize(std::size_t{width} * height * 2);
  std::uint8_t* base = channels == 2 ? withAlpha.data() : image.pixels.data();
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, base + std::size_t{y} * width * channels, nullptr);
    }
  }
  png_read_end(png, nullptr);
  if (channels == 2) {
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      image.pixels[i] = overWhite(withAlpha[2 * i], withAlpha[2 * i + 1]);
    }
  }
  png_uint_32 xPerMetre = 0, yPerMetre = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xPerMetre, &yPerMetre, &unit) && unit == PNG_RESOLUTION_METER) {
    image.ppi = static_cast<int>((xPerMetre * 254 + 5000) / 10000);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(image);
}

Result<GreyImage> decodeJpeg(JobDocument& document, const ImageLimits& limits) {
  jpeg_decompress_struct info{};
  JpegError error{};
  JpegSource source{};
  source.document = &document;
  source.buffer.resize(64 * 1024);
  GreyImage& image = source.image;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFailed;
  error.manager.output_message = jpegMessage;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    if (source.refused) return failed(source.readError);
    return failed(std::string(source.endedEarly ? "The JPEG image ends early"
                                                : "The JPEG image cannot be read") +
                  ": " +
                  (source.readError.empty() ? std::string(error.message) : source.readError));
  }
  jpeg_create_decompress(&info);
  source.manager.init_source = jpegNothing;
  source.manager.fill_input_buffer = jpegFill;
  source.manager.skip_input_data = jpegSkip;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = jpegNothing;
  info.src = &source.manager;
  // The decoder's own memory (a progressive image keeps every coefficient) within a bound.
  info.mem->max_memory_to_use = static_cast<long>(
      std::min<std::uint64_t>(limits.maxPixels * 8 + (16u << 20), std::uint64_t{1} << 40));
  jpeg_read_header(&info, TRUE);
  if (!withinLimits(info.image_width, info.image_height, limits)) {
    source.readError = tooLarge("JPEG", info.image_width, info.image_height, limits);
    source.refused = true;
    std::longjmp(error.jump, 1);
  }
  info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.pixels.resize(std::size_t{info.output_width} * info.output_height);
  while (info.output_scanline < info.output_height && !source.endedEarly) {
    JSAMPROW row = image.pixels.data() + std::size_t{info.output_scanline} * info.output_width;
    jpeg_read_scanlines(&info, &row, 1);
  }
  if (source.endedEarly) {
    source.readError =
        "The JPEG image ends early" + (source.readError.empty() ? "" : ": " + source.readError);
    source.refused = true;
    std::longjmp(error.jump, 1);
  }
  if (info.density_unit == 1) image.ppi = info.X_density;
  if (info.density_unit == 2) image.ppi = (info.X_density * 254 + 50) / 100;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return std::move(image);
}

void addImageFilters(pappl_system_t* system) {
  static char png;
  papplSystemAddMIMEFilter(system, "image/png", kRawFormat, printImage, &png);
  papplSystemAddMIMEFilter(system, "image/jpeg", kRawFormat, printImage, nullptr);
}

}  // namespace quill::printer_app
