/*
 * Runs whole IDs through deviceIdIdentity, then single fields through deviceIdField, all on
 * literal strings with no device.
 */
#include "destinations/device_id.h"

#include <gtest/gtest.h>

#include <utility>

namespace quill {
namespace {

TEST(DeviceId, MakeAndModelInBothSpellingsAndAnyCase) {
  // Each row pairs an ID with its expected identity. In ";;:;MFG" the empty fields and the bare
  // MFG have no colon and are skipped, while ":" has an empty key that matches neither spelling.
  const std::pair<std::string, std::string> cases[] = {
      {"MFG:EPSON;CMD:ESCPL2,BDC;MDL:LX-350;CLS:PRINTER;DES:EPSON LX-350;", "EPSON LX-350"},
      {"MANUFACTURER:OKI DATA CORP;MODEL:ML320;CLASS:PRINTER;", "OKI DATA CORP ML320"},
      // The autoprobe file: one field a line.
      {"CLASS:PRINTER;\nMODEL:LQ-570;\nMANUFACTURER:EPSON;\nCOMMAND SET:ESCP;\n", "EPSON LQ-570"},
      {"MFG:Brother;MDL:Brother HL-L2350DW series;", "Brother HL-L2350DW series"},
      {" MFG : EPSON ; MDL : FX-890 ;", "EPSON FX-890"},
      {"mfg:epson;cmd:escp2;mdl:lx-350;", "epson lx-350"},
      {"Manufacturer:EPSON;Model:LQ-300;", "EPSON LQ-300"},
      {"MDL:FX-890", "FX-890"},
      {"MFG:EPSON;MFG:OKI;MDL:FX-890;", "EPSON FX-890"},  // the first field of a key counts
      {"CLS:PRINTER;", ""},
      {"", ""},
      {";;:;MFG", ""},
  };
  for (const auto& [id, identity] : cases) EXPECT_EQ(deviceIdIdentity(id), identity) << id;
}

TEST(DeviceId, AFieldIsReadByEitherKeyAndNeverByAPrefix) {
  EXPECT_EQ(deviceIdField("MFG:EPSON;CMD:ESCP9;", "CMD", "COMMAND SET"), "ESCP9");
  EXPECT_EQ(deviceIdField("command set: ESCP24 ;", "CMD", "COMMAND SET"), "ESCP24");
  // CMDX differs from CMD in length, so sameKey rejects it; the CMD in the second field is a
  // value, which is not compared.
  EXPECT_EQ(deviceIdField("CMDX:PCL;MDL:CMD;", "CMD", "COMMAND SET"), "");
}

}  // namespace
}  // namespace quill
