// The Linux printer port as the program uses it, through the printer channel.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "destinations/printer_port_linux.h"
#include "printer/printer_channel.h"
#include "printer/printer_commands.h"
#include "support/failure_of.h"

namespace quill {
namespace {

using testing::failureOf;

constexpr int kTimeoutMs = 200;

// Whatever the scheme, a setting not of its form is never guessed into a destination.
TEST(LinuxPrinterPort, AMalformedSettingIsUnavailable) {
  for (const char* setting :
       {"socket://host:0", "socket://host;true", "file:", "cups:ep son", "ipp://", "usb://x/y"}) {
    LinuxPrinterPort port(setting, kTimeoutMs);
    PrinterChannel channel(port);
    const PrinterFailure failure =
        failureOf<PrinterFailure>([&] { sendPrinterCommand(channel, 1); });
    EXPECT_EQ(failure, (Failure{68, "Device unavailable"})) << setting;
    EXPECT_FALSE(channel.isOpen()) << setting;
    EXPECT_TRUE(failure.fault.reason.starts_with("not a printer destination: ")) << setting;
  }
}

}  // namespace
}  // namespace quill
