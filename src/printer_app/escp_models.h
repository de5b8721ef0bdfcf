// The printers the drivers know, by driver name: how each prints graphics (its bit-image bands
// and resolution) and its head's pins.
#pragma once

#include <array>
#include <string_view>

#include "printer_app/bit_image_bands.h"
#include "printer_app/driver_match.h"

namespace quill::printer_app {

struct EscpModel {
  std::string_view driver;
  const char* makeAndModel;  // when the printer's Device ID names none
  BandFormat bands;
  int xDpi;
  int yDpi;
  int pins;
};

inline constexpr std::array kEscpModels = {
    EscpModel{kEscp24Driver, "ESC/P 24-pin printer", kEscp24Bands, 180, 180, 24},
    EscpModel{kEscp9Driver, "ESC/P 9-pin printer", kEscp9Bands, 120, 72, 9},
};

// The model of a driver name, or nullptr for a name of no driver of ours.
inline const EscpModel* modelNamed(std::string_view driver) {
  for (const EscpModel& model : kEscpModels) {
    if (model.driver == driver) return &model;
  }
  return nullptr;
}

}  // namespace quill::printer_app
