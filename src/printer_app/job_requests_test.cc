/*
 * Runs each check on input it must take and input it must refuse, with limits tried from both
 * sides. The vendor options are judged in an IPP request built in memory, so no server or printer
 * is needed.
 */
#include "printer_app/job_requests.h"

#include <gtest/gtest.h>

#include <memory>

namespace quill::printer_app {
namespace {

TEST(JobRequests, AFormatIsSupportedWhenAdvertisedOrTypedByTheServer) {
  const std::vector<std::string> supported = {"text/plain", "image/png"};
  EXPECT_TRUE(formatSupported("text/plain", supported));
  EXPECT_TRUE(formatSupported("Text/Plain", supported));
  EXPECT_TRUE(formatSupported("application/octet-stream", supported));
  EXPECT_FALSE(formatSupported("application/pdf", supported));
  // A parameter makes the string longer than the advertised type, and only whole strings match.
  EXPECT_FALSE(formatSupported("text/plain;charset=utf-8", supported));
  EXPECT_FALSE(formatSupported("", supported));
}

// Each vendor option's value is held to its -supported and its type; the same names in
// another group, and the options that are right, are left alone.
TEST(JobRequests, VendorValuesOutsideTheirSupportedAreNamed) {
  const std::unique_ptr<ipp_t, decltype(&ippDelete)> request(ippNew(), ippDelete);
  ipp_t* r = request.get();
  ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "escp-pitch", 99);
  ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "escp-typeface", nullptr, "bogus");
  ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "escp-italic", nullptr, "true");  // a keyword
  ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "escp-line-spacing", 8);
  ippAddBoolean(r, IPP_TAG_JOB, "escp-emphasized", 1);
  ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "escp-character-style", nullptr, "shadow");
  ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "escp-pitch", 7);
  std::vector<std::string> named;
  // The names are copied out while the request, which owns the attributes, is still alive.
  for (ipp_attribute_t* a : unsupportedVendorValues(r)) named.emplace_back(ippGetName(a));
  // The attributes come in the order of vendorAttributes(), not of the request; sorting keeps the
  // expectation free of it.
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"escp-italic", "escp-pitch", "escp-typeface"}));
}

TEST(JobRequests, APrinterNameKeepsToIppsNameSyntaxAndIsNoPath) {
  for (const char* good : {"epson", "Epson LQ-570", "drucker-büro", "a.b"}) {
    EXPECT_EQ(printerNameProblem(good), "") << good;
  }
  // The last two are not UTF-8: C3 announces a second byte that is missing, and FF can lead no
  // sequence.
  for (const char* bad :
       {"", "a/b", "..", ".", "a\\b", "tab\there", "bell\a", "del\x7F", "\xC3", "\xFF\xFE"}) {
    EXPECT_NE(printerNameProblem(bad), "") << bad;
  }
  EXPECT_NE(printerNameProblem(std::string(128, 'a')), "");
  EXPECT_EQ(printerNameProblem(std::string(127, 'a')), "");
}

TEST(JobRequests, TheJobSizeLimitIsBytesOrBinaryUnits) {
  EXPECT_EQ(readJobSize("1073741824"), std::uint64_t{1} << 30);
  EXPECT_EQ(readJobSize("512M"), std::uint64_t{512} << 20);
  EXPECT_EQ(readJobSize("1g"), std::uint64_t{1} << 30);
  EXPECT_EQ(readJobSize("64k"), 65536u);
  // "1.5G" is read up to the point, which leaves ".5G" as an unknown unit; "G" has no digits to
  // read, and the twenty nines overflow 64 bits before a unit is looked at.
  for (const char* bad : {"", "0", "-1", "1T", "1.5G", "G", "99999999999999999999"}) {
    EXPECT_EQ(readJobSize(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace quill::printer_app
