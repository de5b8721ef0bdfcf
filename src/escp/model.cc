#include "escp/model.h"

namespace quill::escp {
namespace {

constexpr int across(int dotsPerInch) { return kUnitsPerInch / dotsPerInch; }

}  // namespace

std::optional<Density> imageDensity(const Model& model, std::uint8_t m) {
  // 8-dot images use every third pin of a 24-pin head (1/60 in apart) and every pin of a 9-pin
  // head but the ninth (1/72 in apart).
  const int eightDotPitch = model.pins == 9 ? kUnitsPerInch / 72 : kUnitsPerInch / 60;
  auto eight = [&](int dpi) { return Density{across(dpi), eightDotPitch, 8}; };
  auto twentyFour = [](int dpi) { return Density{across(dpi), kUnitsPerInch / 180, 24}; };
  // 48-dot images: the head's 24 pins twice, the second pass 1/360 in below the first.
  auto fortyEight = [](int dpi) { return Density{across(dpi), kUnitsPerInch / 360, 48}; };
  switch (m) {
    case 0:
      return eight(60);
    case 1:
      return eight(120);
    case 2:
      return eight(120);  // high speed: the same dots, adjacent ones left to the program
    case 3:
      return eight(240);
    case 4:
      return eight(80);
    case 5:
      return model.pins == 9 ? std::optional(eight(72)) : std::nullopt;
    case 6:
      return eight(90);
    case 7:
      return model.pins == 9 ? std::optional(eight(144)) : std::nullopt;
    default:
      break;
  }
  if (model.pins == 9) return std::nullopt;
  switch (m) {
    case 32:
      return twentyFour(60);
    case 33:
      return twentyFour(120);
    case 38:
      return twentyFour(90);
    case 39:
      return twentyFour(180);
    case 40:
      return twentyFour(360);
    case 71:
      return fortyEight(180);
    case 72:
    case 73:
      return fortyEight(360);
    default:
      return std::nullopt;
  }
}

int imageBytesPerColumn(std::uint8_t m) {
  // 8-dot modes are numbered from 0, 24-dot from 32 and 48-dot from 64.
  if (m < 32) return 1;
  if (m < 64) return 3;
  return 6;
}

}  // namespace quill::escp
