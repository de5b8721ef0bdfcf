/*
 * Runs setSerialLine() on the terminal side of a pseudo-terminal and reads the modes back with
 * tcgetattr, so what is checked is what the kernel kept. Each test first puts flow control bits
 * into a known state, because a bit that was already off could not show whether it had been
 * cleared.
 */
#include "printer_app/serial_line.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace quill::printer_app {
namespace {

// On a pty standing for the line: each setting as the line keeps it, the rest left as found.
TEST(SerialLine, SetsTheSpeedAndFlowControlAsked) {
  struct Case {
    int baud;
    FlowControl flow;
    speed_t speed;
    bool ixon, crtscts;
  };
  for (const Case& c : {Case{1200, FlowControl::XonXoff, B1200, true, false},
                        Case{19200, FlowControl::RtsCts, B19200, false, true},
                        Case{115200, FlowControl::None, B115200, false, false}}) {
    int master = -1, line = -1;
    ASSERT_EQ(::openpty(&master, &line, nullptr, nullptr, nullptr), 0);
    termios found{};
    ASSERT_EQ(::tcgetattr(line, &found), 0);
    // All pacing bits start on: the None case must then clear all three, and XonXoff must drop
    // IXANY and CRTSCTS while IXON stays.
    found.c_iflag |= IXANY | IXON;
    found.c_cflag |= CRTSCTS;
    ASSERT_EQ(::tcsetattr(line, TCSANOW, &found), 0);

    EXPECT_TRUE(setSerialLine(line, {DeviceKind::Serial, "", "", c.baud, c.flow}));
    termios now{};
    ASSERT_EQ(::tcgetattr(line, &now), 0);
    EXPECT_EQ(::cfgetospeed(&now), c.speed) << c.baud;
    EXPECT_EQ((now.c_iflag & IXON) != 0, c.ixon) << c.baud;
    EXPECT_EQ(now.c_iflag & IXANY, 0u) << c.baud;
    EXPECT_EQ((now.c_cflag & CRTSCTS) != 0, c.crtscts) << c.baud;
    // The local modes belong to neither speed nor pacing, so they must come through unchanged.
    EXPECT_EQ(now.c_lflag, found.c_lflag);
    ::close(line);
    ::close(master);
  }
}

TEST(SerialLine, LeavesPacingAsFoundUnlessAsked) {
  int master = -1, line = -1;
  ASSERT_EQ(::openpty(&master, &line, nullptr, nullptr, nullptr), 0);
  termios found{};
  ASSERT_EQ(::tcgetattr(line, &found), 0);
  // Set beforehand, so that an AsFound that cleared pacing would be noticed.
  found.c_iflag |= IXON;
  ASSERT_EQ(::tcsetattr(line, TCSANOW, &found), 0);
  EXPECT_TRUE(setSerialLine(line, {DeviceKind::Serial, "", "", 4800, FlowControl::AsFound}));
  termios now{};
  ASSERT_EQ(::tcgetattr(line, &now), 0);
  EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(B4800));
  EXPECT_NE(now.c_iflag & IXON, 0u);
  ::close(line);
  ::close(master);
  // No descriptor -1 exists, so reading the modes fails and false comes back.
  EXPECT_FALSE(setSerialLine(-1, {}));
}

}  // namespace
}  // namespace quill::printer_app
