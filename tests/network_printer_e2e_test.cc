// The real program in a pseudo-terminal printing to a network printer: a listener on the
// loopback address that takes the connection and reads the bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "support/loopback_listener.h"
#include "support/program_checks.h"
#include "support/pty_harness.h"

namespace quill {
namespace {

using testing::describe;
using testing::errorScreenWaiting;
using testing::ListenerOptions;
using testing::LoopbackListener;
using testing::menuWaiting;
using testing::PtyOptions;
using testing::PtyProgram;
using testing::trimmed;
using testing::VtermScreen;

class NetworkPrinterProgramTest : public ::testing::Test {
 protected:
  void start(const std::string& setting) {
    PtyOptions options;
    options.environment.push_back({"QUILLMNU_LPT1", setting});
    program = std::make_unique<PtyProgram>(std::move(options));
  }
  void expectMenu() { ASSERT_TRUE(program->waitUntil(menuWaiting)) << describe(*program); }
  void choose(std::string_view entry) {
    program->type(entry);
    program->type("\r");
  }
  void finish() { testing::finishThroughEntry38(*program); }

  std::unique_ptr<PtyProgram> program;
};

TEST_F(NetworkPrinterProgramTest, CommandsArriveOnOneConnection) {
  LoopbackListener listener;
  start(listener.setting());
  expectMenu();
  choose("1");
  ASSERT_TRUE(listener.accept()) << describe(*program);
  EXPECT_EQ(listener.read(4), "\x1B\x40\r\n");
  expectMenu();
  choose("36");
  EXPECT_EQ(listener.read(10), std::string("\x1B\x78\x01\r\n\x1B\x6B\x07\r\n", 10));
  finish();
  EXPECT_TRUE(listener.closedByPeer()) << "a byte more, or the connection left open";
  EXPECT_FALSE(listener.accept(100)) << "a second connection";
}

TEST_F(NetworkPrinterProgramTest, NoListenerGivesTheErrorScreenAndAKeyTheMenu) {
  LoopbackListener listener(ListenerOptions{.listen = false});
  start(listener.setting());
  expectMenu();
  choose("2");
  ASSERT_TRUE(program->waitUntil(errorScreenWaiting)) << describe(*program);
  program->type(" ");
  expectMenu();
  // The opening is tried again with the next command, and now the printer is there.
  listener.listen(8);
  choose("3");
  ASSERT_TRUE(listener.accept()) << describe(*program);
  EXPECT_EQ(listener.read(3), "\x0A\r\n");
  finish();
}

}  // namespace
}  // namespace quill
