// A PNG image read back for measuring: which pixels are ink, and where the ink of a region
// begins and ends. Header-only, for the tests that link cairo (the preview's).
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quill::testing {

// The ink's extent in a region, in pixels, both ends included.
struct InkBox {
  int left = 0, top = 0, right = -1, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

class PngPicture {
 public:
  explicit PngPicture(const std::string& path)
      : surface_(cairo_image_surface_create_from_png(path.c_str())) {
    if (cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(surface_);
      width_ = cairo_image_surface_get_width(surface_);
      height_ = cairo_image_surface_get_height(surface_);
    }
  }
  ~PngPicture() { cairo_surface_destroy(surface_); }
  PngPicture(const PngPicture&) = delete;
  PngPicture& operator=(const PngPicture&) = delete;

  bool loaded() const { return width_ > 0; }
  int width() const { return width_; }
  int height() const { return height_; }

  // 0 for white to 255 for black: the darkness of the pixel's green (the images are grey).
  int darkness(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const auto* row = cairo_image_surface_get_data(surface_) +
                      static_cast<std::size_t>(y) * cairo_image_surface_get_stride(surface_);
    const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
    return 255 - static_cast<int>((pixel >> 8) & 0xFF);
  }
  bool ink(int x, int y) const { return darkness(x, y) >= 128; }
  // The pixel's red, green and blue, 0 to 255 each, as 0xRRGGBB.
  std::uint32_t rgb(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFF;
    const auto* row = cairo_image_surface_get_data(surface_) +
                      static_cast<std::size_t>(y) * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }

  // Where the ink of the region lies; nothing when it has none.
  std::optional<InkBox> inkIn(int left, int top, int right, int bottom) const {
    InkBox box{right + 1, bottom + 1, left - 1, top - 1};
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        if (!ink(x, y)) continue;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
    }
    if (box.right < box.left) return std::nullopt;
    return box;
  }
  std::optional<InkBox> ink() const { return inkIn(0, 0, width_ - 1, height_ - 1); }

  // The bands of ink from top to bottom, each a run of rows with ink between rows without.
  std::vector<InkBox> inkBands() const {
    std::vector<InkBox> bands;
    int start = -1;
    for (int y = 0; y <= height_; ++y) {
      bool any = false;
      for (int x = 0; y < height_ && x < width_ && !any; ++x) any = ink(x, y);
      if (any && start < 0) start = y;
      if (!any && start >= 0) {
        bands.push_back(*inkIn(0, start, width_ - 1, y - 1));
        start = -1;
      }
    }
    return bands;
  }

 private:
  cairo_surface_t* surface_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace quill::testing
