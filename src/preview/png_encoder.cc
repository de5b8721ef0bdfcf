#include "preview/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace quill::preview {
namespace {

// Compressed bytes gathered into one IDAT chunk before it goes to the sink.
constexpr std::size_t kChunk = 1 << 16;

void bigEndian(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// A chunk: its length, type, data and the CRC of type and data.
bool chunk(const PngSink& sink, const char* type, std::string_view data) {
  std::string out;
  out.reserve(data.size() + 12);
  bigEndian(out, static_cast<std::uint32_t>(data.size()));
  out.append(type, 4);
  out += data;
  const auto* typed = reinterpret_cast<const Bytef*>(out.data() + 4);
  bigEndian(out, static_cast<std::uint32_t>(crc32(0, typed, static_cast<uInt>(data.size() + 4))));
  return sink(out);
}

bool allBlackOrWhite(const std::uint8_t* ink, int width, int height, int stride) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = ink + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      if (row[x] != 0 && row[x] != 0xFF) return false;
    }
  }
  return true;
}

}  // namespace

bool writeInkPng(const std::uint8_t* ink, int width, int height, int stride, int dotsPerInch,
                 const PngSink& sink) {
  const bool oneBit = allBlackOrWhite(ink, width, height, stride);
  if (!sink("\x89PNG\r\n\x1A\n")) return false;
  std::string header;
  bigEndian(header, static_cast<std::uint32_t>(width));
  bigEndian(header, static_cast<std::uint32_t>(height));
  header += static_cast<char>(oneBit ? 1 : 8);  // bit depth
  header += '\0';                               // grey
  header += std::string(3, '\0');               // deflate, adaptive filtering, no interlace
  if (!chunk(sink, "IHDR", header)) return false;
  // Its resolution, in dots per metre, so that a viewer prints it at the paper's size.
  std::string physical;
  const auto perMetre = static_cast<std::uint32_t>(std::lround(dotsPerInch / 0.0254));
  bigEndian(physical, perMetre);
  bigEndian(physical, perMetre);
  physical += '\x01';
  if (!chunk(sink, "pHYs", physical)) return false;

  z_stream z{};
  if (deflateInit(&z, 1) != Z_OK) return false;
  const std::size_t rowBytes = oneBit ? (static_cast<std::size_t>(width) + 7) / 8 : width;
  std::vector<std::uint8_t> row(rowBytes + 1);  // its filter byte first: none
  std::string out(kChunk, '\0');
  bool ok = true;
  auto drain = [&](int flush) {
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      if (deflate(&z, flush) == Z_STREAM_ERROR) return false;
      const std::size_t made = out.size() - z.avail_out;
      if (made > 0 && !chunk(sink, "IDAT", {out.data(), made})) return false;
    } while (z.avail_out == 0);
    return true;
  };
  for (int y = 0; y < height && ok; ++y) {
    const std::uint8_t* from = ink + static_cast<std::size_t>(y) * stride;
    if (oneBit) {
      // 1 is white; the last byte's bits past the width are white too.
      std::fill(row.begin() + 1, row.end(), 0xFF);
      for (int x = 0; x < width; ++x) {
        if (from[x] != 0) row[1 + x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
      }
    } else {
      for (int x = 0; x < width; ++x) row[1 + x] = static_cast<std::uint8_t>(0xFF - from[x]);
    }
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    ok = drain(Z_NO_FLUSH);
  }
  ok = ok && drain(Z_FINISH);
  deflateEnd(&z);
  return ok && chunk(sink, "IEND", {});
}

}  // namespace quill::preview
