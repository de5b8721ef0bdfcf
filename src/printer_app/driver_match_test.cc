#include "printer_app/driver_match.h"

#include <gtest/gtest.h>

namespace quill::printer_app {
namespace {

TEST(DriverMatch, TheCommandSetNamesTheDriver) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"MFG:EPSON;CMD:ESCP9;MDL:FX-890;", kEscp9Driver},
      {"MFG:EPSON;CMD:ESCPL2,BDC,D4;MDL:LQ-590;", kEscp24Driver},
      {"MANUFACTURER:EPSON;COMMAND SET:ESCP24;MODEL:LQ-850;", kEscp24Driver},
      {"mfg:epson;cmd: escp2 ;mdl:lx-350;", kEscp24Driver},
      {"mfg:epson;command set:escp9;", kEscp9Driver},
      {"MFG:EPSON;CMD:ESCP9,ESCP24;", kEscp24Driver},
      {"MFG:HP;CMD:PCL,PJL;MDL:LaserJet;", ""},
      {"MFG:EPSON;CMD:ESCP9X;", ""},  // a language's name, not one that begins alike
      {"MDL:ESCP9;", ""},             // a model's name is no command set
      {"", ""},
  };
  for (const auto& [id, driver] : cases) EXPECT_EQ(driverForDeviceId(id), driver) << id;
}

}  // namespace
}  // namespace quill::printer_app
