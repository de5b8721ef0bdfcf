/*
 * Checks the port's answers to device names and its handling of SIGPIPE, with /dev/null as a
 * destination that needs no printer.
 */
#include "destinations/printer_port_linux.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace quill {
namespace {

constexpr int kTimeoutMs = 200;

TEST(LinuxPrinterPort, OnlyLpt1NamesTheDevice) {
  LinuxPrinterPort port("/dev/null", kTimeoutMs);
  EXPECT_EQ(port.open("LPT2").handle, std::nullopt);
  EXPECT_EQ(port.open("PRN").handle, std::nullopt);
  const std::optional<DeviceHandle> handle = port.open("LPT1").handle;
  ASSERT_TRUE(handle);
  EXPECT_TRUE(port.isCharacterDevice(*handle));
  EXPECT_FALSE(port.isNetworkRedirected(*handle));
  EXPECT_TRUE(port.hasParallelPort(*handle));
  EXPECT_EQ(port.open("LPT1").handle, std::nullopt) << "one handle at a time";
  port.close(*handle);
}

// Never meant to run: only its address is compared, as a disposition that is neither the default
// nor ignored.
void onSigpipe(int) {}

// Whatever SIGPIPE's disposition when the port takes it over (the one the suite was started
// with, or a handler), that one is given back.
TEST(LinuxPrinterPort, TakesOverSigpipeAndGivesItBack) {
  auto disposition = [] {
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    return action.sa_handler;
  };
  struct sigaction found {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &found), 0);
  // The second round matters when the suite starts with the default disposition: a restore that
  // merely set the default would pass the first.
  for (void (*before)(int) : {found.sa_handler, &onSigpipe}) {
    // Copied from what was found, so that only the handler differs.
    struct sigaction set = found;
    set.sa_handler = before;
    ASSERT_EQ(::sigaction(SIGPIPE, &set, nullptr), 0);
    LinuxPrinterPort port("/dev/null", kTimeoutMs);
    port.takeOverCriticalErrors();
    EXPECT_EQ(disposition(), SIG_IGN);
    port.restoreCriticalErrors();
    EXPECT_EQ(disposition(), before);
  }
  ::sigaction(SIGPIPE, &found, nullptr);
}

}  // namespace
}  // namespace quill
