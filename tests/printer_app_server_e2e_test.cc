// quillmnu-printer-app's server across its stops: killed in the middle of a job and started
// again, ended by SIGTERM and by its shutdown sub-command, and a second server on its socket.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "support/files.h"
#include "support/loopback_listener.h"
#include "support/printer_app.h"
#include "support/wait_until.h"

namespace quill::testing {
namespace {

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The server with a network printer "net" that reads slowly, and a document of 4 MiB for it.
class PrinterAppServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.ok());
    ASSERT_TRUE(app.start()) << app.log();
    ASSERT_EQ(app.addPrinter("net", "escp24", printer.setting()).status, 0);
    writeFile(big, "\x1B@" + std::string(4 << 20, 'x'));
  }

  LoopbackListener printer{{.receiveBuffer = 4096}};
  PrinterApp app{QUILLMNU_PRINTER_APP_BINARY};
  const std::string big = app.dir().file("big.prn");
};

// Killed while a job prints, the server starts again with that job aborted and saying how far
// it got, its attributes once, and the job that waited behind it printing without another
// job to wake the queue; a stop by SIGTERM then ends it at once, though a job prints.
TEST_F(PrinterAppServer, AJobLeftByACrashIsAbortedWithHowFarItGotAndTheQueueGoesOn) {
  const std::string small = app.dir().file("small.prn");
  writeFile(small, "\x1B@after");
  const int first = printJob(app, "net", big, "application/vnd.cups-raw");
  const int second = printJob(app, "net", small, "application/vnd.cups-raw");
  ASSERT_TRUE(printer.accept());
  // More than a step of the ledger has been taken: that much is on record.
  EXPECT_EQ(printer.read(100000).size(), 100000u);
  // The jobs are the server's once its state holds them.
  const std::string state = app.dir().file("spool") + "/quillmnu-printer-app.state";
  EXPECT_TRUE(waitUntil([&] {
    const std::string saved = readFile(state);
    return saved.find("id=\"" + std::to_string(second) + "\" name") != std::string::npos &&
           saved.find("state=\"5\"") != std::string::npos;
  }));
  app.kill();

  ASSERT_TRUE(app.start()) << app.log();
  EXPECT_EQ(app.waitForJobEnd("net", first, 5000), "aborted");
  const std::string message = attribute(app, "net", "job-state-message", first);
  std::smatch taken;
  ASSERT_TRUE(std::regex_search(
      message, taken,
      std::regex("The server stopped while printing it; ([0-9]+) bytes had reached the printer")))
      << message;
  EXPECT_GE(std::stoull(taken[1]), 65536u);
  EXPECT_LE(std::stoull(taken[1]), (4u << 20) + 2);
  attribute(app, "net", "all", first);  // writes the test file asked again in full below
  const CommandResult described =
      app.runProgram({"ipptool", "-tv", "-d", "job_id=" + std::to_string(first),
                      app.printerUri("net"), app.dir().file("attribute.test")});
  const std::string response = described.output.substr(described.output.find("RECEIVED"));
  for (const char* name : {"job-uuid (", "job-id (", "job-name (", "job-uri ("}) {
    EXPECT_EQ(count(response, name), 1u) << name << response;
  }

  ASSERT_TRUE(printer.accept(5000)) << app.log();
  EXPECT_EQ(printer.read(8), "\x1B@after");
  printer.closeConnection();
  EXPECT_EQ(app.waitForJobEnd("net", second), "completed") << app.log();

  // A job that its printer never finishes taking does not hold the stop up.
  const int third = printJob(app, "net", big, "application/vnd.cups-raw");
  ASSERT_TRUE(printer.accept(5000));
  EXPECT_EQ(printer.read(1000).size(), 1000u);
  EXPECT_TRUE(app.stop()) << app.log();
  ASSERT_TRUE(app.start()) << app.log();
  EXPECT_NE(app.waitForJobEnd("net", third, 5000), "");
}

// The shutdown sub-command returns once the server is gone, with a job still waiting for a
// printer that never takes it; that job is kept for the next start.
TEST_F(PrinterAppServer, ShutdownReturnsOnceTheServerHasEnded) {
  printJob(app, "net", big, "application/vnd.cups-raw");
  const int waiting = printJob(app, "net", big, "application/vnd.cups-raw");
  ASSERT_TRUE(printer.accept());
  const CommandResult shut = app.run({"shutdown"});
  EXPECT_EQ(shut.status, 0) << shut.output;
  EXPECT_TRUE(app.ended());
  ASSERT_TRUE(app.start()) << app.log();
  bool kept = false;
  for (const auto& [id, state] : app.jobs("net")) kept = kept || (id == waiting);
  EXPECT_TRUE(kept) << app.run({"jobs", "-d", "net"}).output;
}

// A second server of the same user finds the first answering on its socket and says so,
// leaving the first one reachable.
TEST_F(PrinterAppServer, ASecondServerOnTheSameSocketIsRefused) {
  const CommandResult second =
      app.run({"server", "-o", "server-port=" + std::to_string(freeLoopbackPort()), "-o",
               "spool-directory=" + app.dir().file("spool2")});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.output.find("a server (process " + std::to_string(app.pid()) +
                               ") already answers on " + app.dir().path()),
            std::string::npos)
      << second.output;
  EXPECT_EQ(app.run({"printers"}).status, 0);
}

}  // namespace
}  // namespace quill::testing
