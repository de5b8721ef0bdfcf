// The real program in a pseudo-terminal printing to a network printer: a listener on the
// loopback address that takes the connection and reads the bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "support/faulty_printer.h"
#include "support/loopback_listener.h"
#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/raw_printer.h"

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
    options.binary = QUILLMNU_TEST_BINARY;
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

// A shared network printer serves one connection at a time: each command has its own, closed
// after its last line end, and none is open while the menu waits.
TEST_F(NetworkPrinterProgramTest, EachCommandArrivesOnAConnectionOfItsOwn) {
  LoopbackListener listener;
  start(listener.setting());
  expectMenu();
  for (int choice : {1, 36, 7, 2}) {
    choose(std::to_string(choice));
    ASSERT_TRUE(listener.accept()) << describe(*program);
    const std::string expected = testing::commandBytes(choice);
    EXPECT_EQ(listener.read(expected.size()), expected);
    EXPECT_TRUE(listener.closedByPeer()) << "a byte more, or the connection left open";
    // The command is done once the printer closes its side too.
    listener.closeConnection();
    expectMenu();
  }
  finish();
  EXPECT_FALSE(listener.accept(100)) << "a connection without a command";
}

// A printer that drops connections left idle, or that is restarted between two commands, gets
// every command whole: no connection outlives its command.
TEST_F(NetworkPrinterProgramTest, APrinterThatDropsIdleConnectionsOrRestartsLosesNothing) {
  testing::RawPrinter printer(testing::RawPrinterOptions{.closeIdleAfterMs = 100});
  start(printer.setting());
  expectMenu();
  choose("1");
  ASSERT_TRUE(printer.waitForJobs(1)) << describe(*program);
  expectMenu();
  program->waitQuiet(300);  // longer than the printer keeps an idle connection
  choose("36");
  ASSERT_TRUE(printer.waitForJobs(2)) << describe(*program);
  expectMenu();
  ASSERT_TRUE(printer.restart());
  choose("13");
  ASSERT_TRUE(printer.waitForJobs(3)) << describe(*program);
  EXPECT_EQ(printer.jobs(),
            (std::vector<std::string>{testing::commandBytes(1), testing::commandBytes(36),
                                      testing::commandBytes(13)}));
  finish();
  EXPECT_EQ(printer.connections(), 3);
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
  EXPECT_TRUE(listener.closedByPeer());
  listener.closeConnection();
  expectMenu();
  finish();
}

// Bytes the kernel took are not yet printed: a printer that resets the connection part way
// through a command gives the error screen, and the retry after it arrives whole.
TEST_F(NetworkPrinterProgramTest, APrinterThatResetsPartWayGivesTheErrorScreenAndTheRetryIsWhole) {
  testing::FaultyPrinter printer(testing::NetworkFault{.resetAfter = 3, .faultyConnections = 1});
  start(printer.setting());
  expectMenu();
  choose("36");
  ASSERT_TRUE(program->waitUntil(errorScreenWaiting)) << describe(*program);
  program->type(" ");
  expectMenu();
  choose("36");
  ASSERT_TRUE(printer.waitForJobs(2)) << describe(*program);
  expectMenu();
  EXPECT_EQ(printer.jobs(), (std::vector<std::string>{testing::commandBytes(36).substr(0, 3),
                                                      testing::commandBytes(36)}));
  finish();
}

}  // namespace
}  // namespace quill
