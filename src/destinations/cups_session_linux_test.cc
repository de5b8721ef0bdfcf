#include "destinations/cups_session_linux.h"

#include <gtest/gtest.h>

#include <string>

#include "support/loopback_listener.h"

namespace quill {
namespace {

using testing::LoopbackListener;

bool anotherMachine(const CupsLibrary&, http_t*) { return false; }

// A password crosses a network only inside TLS: to a printer on another machine (a loopback
// printer standing for one) over plain ipp:// the session ends before any request, saying what to
// use, and the printer gets not a byte. Without a password, or on this machine, it goes ahead.
TEST(CupsSession, APasswordNeverCrossesToAnotherMachineInClear) {
  std::string why;
  const CupsLibrary* cups = loadCups(why);
  if (!cups) GTEST_SKIP() << why;
  LoopbackListener printer;
  ASSERT_TRUE(printer.ok());
  const std::string address = "127.0.0.1:" + std::to_string(printer.port()) + "/ipp/print";
  const auto targetOf = [&](const std::string& uri) {
    const std::optional<PrinterDestination> destination = parseDestination(uri);
    EXPECT_TRUE(destination) << uri;
    std::optional<CupsTarget> target = cupsTargetOf(*cups, *destination, why);
    EXPECT_TRUE(target) << why;
    return *target;
  };
  const CupsTarget withPassword = targetOf("ipp://bob:s3cretPW@" + address);

  CupsSession remote(*cups, withPassword, 1000, anotherMachine);
  EXPECT_FALSE(remote.connect(deadlineIn(1000)));
  EXPECT_NE(remote.why().find("use ipps://"), std::string::npos) << remote.why();
  EXPECT_EQ(remote.why().find("s3cretPW"), std::string::npos) << remote.why();
  ASSERT_TRUE(printer.accept());
  EXPECT_TRUE(printer.closedByPeer()) << "the printer was sent something";

  CupsSession noPassword(*cups, targetOf("ipp://" + address), 1000, anotherMachine);
  EXPECT_TRUE(noPassword.connect(deadlineIn(1000))) << noPassword.why();
  CupsSession here(*cups, withPassword, 1000);
  EXPECT_TRUE(here.connect(deadlineIn(1000))) << here.why();
}

}  // namespace
}  // namespace quill
