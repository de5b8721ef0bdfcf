// The real program in a pseudo-terminal printing to a network printer: a listener on the
// loopback address that takes the connection and reads the bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "support/loopback_listener.h"
#include "support/pty_harness.h"

namespace quill {
namespace {

using testing::ListenerOptions;
using testing::LoopbackListener;
using testing::PtyOptions;
using testing::PtyProgram;
using testing::VtermScreen;

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool menuWaiting(const VtermScreen& screen) {
  return trimmed(screen.rowText(24)) == "ENTER CHOICE :" && screen.cursorRow() == 24 &&
         screen.cursorColumn() == 17 && screen.cursorVisible();
}

bool errorScreenWaiting(const VtermScreen& screen) {
  return trimmed(screen.rowText(6)) ==
             "           AN ERROR HAS OCCURED WHILE ATTEMPTING TO SET YOUR PRINTER" &&
         trimmed(screen.rowText(25)) == "Press any key to continue...." && !screen.cursorVisible();
}

class NetworkPrinterProgramTest : public ::testing::Test {
 protected:
  void start(const std::string& setting) {
    PtyOptions options;
    options.environment.push_back({"QUILLMNU_LPT1", setting});
    program = std::make_unique<PtyProgram>(std::move(options));
  }
  void expectMenu() {
    ASSERT_TRUE(program->waitUntil(menuWaiting)) << "screen:\n" << program->screenText();
  }
  void choose(std::string_view entry) {
    program->type(entry);
    program->type("\r");
  }
  void finish() {
    expectMenu();
    choose("38");
    std::optional<int> status = program->waitExit();
    ASSERT_TRUE(status) << "screen:\n" << program->screenText();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }

  std::unique_ptr<PtyProgram> program;
};

TEST_F(NetworkPrinterProgramTest, CommandsArriveOnOneConnection) {
  LoopbackListener listener;
  start(listener.setting());
  expectMenu();
  choose("1");
  ASSERT_TRUE(listener.accept()) << "screen:\n" << program->screenText();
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
  ASSERT_TRUE(program->waitUntil(errorScreenWaiting)) << "screen:\n" << program->screenText();
  program->type(" ");
  expectMenu();
  // The opening is tried again with the next command, and now the printer is there.
  listener.listen(8);
  choose("3");
  ASSERT_TRUE(listener.accept()) << "screen:\n" << program->screenText();
  EXPECT_EQ(listener.read(3), "\x0A\r\n");
  finish();
}

}  // namespace
}  // namespace quill
