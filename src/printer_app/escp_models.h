// The printers the drivers know, by driver name, each the printer of escp/ (its bit-image bands,
// resolution and pins) that reads its bytes back.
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

constexpr EscpModel modelOf(std::string_view driver, const char* makeAndModel,
                            const escp::Printer& printer) {
  return {driver, makeAndModel, bandsOf(printer), printer.xDpi, printer.yDpi, printer.model->pins};
}

inline constexpr std::array kEscpModels = {
    modelOf(kEscp24Driver, "ESC/P 24-pin printer", escp::kPrinter24Pin),
    modelOf(kEscp9Driver, "ESC/P 9-pin printer", escp::kPrinter9Pin),
};

// The model of a driver name, or nullptr for a name of no driver of ours.
inline const EscpModel* modelNamed(std::string_view driver) {
  for (const EscpModel& model : kEscpModels) {
    if (model.driver == driver) return &model;
  }
  return nullptr;
}

}  // namespace quill::printer_app
