#include "printer_app/escp_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "printer_app/job_setup.h"

namespace quill::printer_app {
namespace {

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// What each driver tells PAPPL of its printer: its resolution, that any raster ends as 1-bit
// black, its print callbacks, and every vendor attribute with its values and default.
TEST(EscpDriver, EachDriverStatesItsPrinterAndItsVendorAttributes) {
  struct Case {
    const char* driver;
    int xDpi, yDpi;
  };
  for (const Case& c : {Case{"escp24", 180, 180}, Case{"escp9", 120, 72}}) {
    SCOPED_TRACE(c.driver);
    pappl_pr_driver_data_t data{};
    ipp_t* made = nullptr;
    ASSERT_TRUE(escpDriverCallback(nullptr, c.driver, "socket://127.0.0.1:9100", "", &data, &made,
                                   nullptr));
    const std::unique_ptr<ipp_t, IppDeleter> attributes(made);
    EXPECT_EQ(data.num_resolution, 1);
    EXPECT_EQ(data.x_resolution[0], c.xDpi);
    EXPECT_EQ(data.y_resolution[0], c.yDpi);
    EXPECT_EQ(data.force_raster_type, PAPPL_PWG_RASTER_TYPE_BLACK_1);
    EXPECT_STREQ(data.format, kRawFormat);
    EXPECT_TRUE(data.printfile_cb && data.rstartjob_cb && data.rstartpage_cb &&
                data.rwriteline_cb && data.rendpage_cb && data.rendjob_cb);
    ASSERT_EQ(data.num_vendor, static_cast<int>(vendorAttributes().size()));
    for (const VendorAttribute& vendor : vendorAttributes()) {
      const std::string name(vendor.name);
      EXPECT_NE(ippFindAttribute(attributes.get(), (name + "-supported").c_str(), IPP_TAG_ZERO),
                nullptr)
          << name;
      EXPECT_NE(ippFindAttribute(attributes.get(), (name + "-default").c_str(), IPP_TAG_ZERO),
                nullptr)
          << name;
    }
  }
}

// A driver no printer of ours has, or a device URI of ours that names nothing, makes no printer.
TEST(EscpDriver, AnUnknownDriverOrAUriOfOursThatNamesNothingMakesNoPrinter) {
  pappl_pr_driver_data_t data{};
  ipp_t* made = nullptr;
  EXPECT_FALSE(escpDriverCallback(nullptr, "pcl", "socket://127.0.0.1", "", &data, &made, nullptr));
  EXPECT_FALSE(escpDriverCallback(nullptr, "escp24", "lp:/etc/passwd", "", &data, &made, nullptr));
  ippDelete(made);
}

TEST(EscpDriver, APrinterIsAddedByTheCommandSetItsDeviceIdNames) {
  EXPECT_STREQ(escpAutoAdd("", "socket://x", "MFG:EPSON;CMD:ESCPL2;MDL:LQ-590;", nullptr),
               "escp24");
  EXPECT_STREQ(escpAutoAdd("", "socket://x", "MFG:EPSON;CMD:ESCP9;MDL:LX-350;", nullptr), "escp9");
  EXPECT_EQ(escpAutoAdd("", "socket://x", "MFG:HP;CMD:PCL;", nullptr), nullptr);
}

}  // namespace
}  // namespace quill::printer_app
