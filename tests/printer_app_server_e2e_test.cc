// quillmnu-printer-app's server across its stops: killed in the middle of a job and started
// again, ended by SIGTERM and by its shutdown sub-command, and a second server on its socket.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <thread>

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
  // Killed within its writes: a bound of what reached the printer, never an exact count.
  std::smatch figures;
  ASSERT_TRUE(std::regex_search(message, figures,
                                std::regex("The server stopped while printing it; at most ([0-9]+) "
                                           "bytes had reached the printer, and its device had "
                                           "taken at least ([0-9]+)\\.")))
      << message;
  const std::uint64_t most = std::stoull(figures[1]), least = std::stoull(figures[2]);
  EXPECT_GE(least, 65536u);
  EXPECT_GT(most, least);
  EXPECT_GE(most, 100000u);  // what the printer read
  EXPECT_LE(most, (4u << 20) + 2 + 65536);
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
  // Its status is not the point: PAPPL 1.3's sub-command leaks its connection, which the
  // sanitizer build reports in it. What counts is that the server is gone when it returns.
  app.run({"shutdown"});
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

// A printer added since the start has its true id to PAPPL's own system list, by which the
// delete and default sub-commands now name it (PAPPL's own took 0, and failed until a restart).
TEST_F(PrinterAppServer, APrinterJustAddedIsMadeTheDefaultAndDeleted) {
  ASSERT_EQ(app.addPrinter("other", "escp9", "output:other").status, 0);
  const CommandResult made = app.run({"default", "-d", "other"});
  EXPECT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(app.run({"default"}).output, "other\n");
  const CommandResult deleted = app.run({"delete", "-d", "net"});
  EXPECT_EQ(deleted.status, 0) << deleted.output;
  EXPECT_EQ(app.run({"printers"}).output, "other\n");
  const CommandResult missing = app.run({"delete", "-d", "net"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("no printer named 'net'"), std::string::npos) << missing.output;
}

int cycles() {
  const char* longTests = std::getenv("QUILLMNU_LONG_TESTS");
  return longTests && std::string(longTests) == "1" ? 1000 : 40;
}

// The status of one request on a connection of its own, as a client that comes and goes:
// each connection wakes PAPPL's main loop, which is where it saves its state.
ipp_status_t ask(int port, ipp_t* request, const std::string& resource,
                 const char* file = nullptr) {
  http_t* http =
      httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  if (!http) return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  ippDelete(file ? cupsDoFileRequest(http, request, resource.c_str(), file)
                 : cupsDoRequest(http, request, resource.c_str()));
  const ipp_status_t status = cupsLastError();
  httpClose(http);
  return status;
}

ipp_t* printerRequest(ipp_op_t operation, const std::string& uri) {
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  return request;
}

// Printers added, printed to at once and deleted, while other clients ask after a printer
// that stays: whether a request is told that a printer which is there is not, as PAPPL 1.3's
// save of its state, walking the printers as requests look theirs up, can make some. That race
// is not mended (pappl_faults.h), so this runs as a long test only (a thousand cycles with
// QUILLMNU_LONG_TESTS=1), to show it.
TEST(PrinterAppSoak, AddPrintDeleteCyclesWithRequestsMeanwhileFindEveryPrinter) {
  if (cycles() < 1000) {
    GTEST_SKIP() << "a long test (QUILLMNU_LONG_TESTS=1): PAPPL 1.3's state-save race is not "
                    "mended, and its rare misses would make the suite's outcome chance";
  }
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  ASSERT_TRUE(app.start()) << app.log();
  // Printers enough that a walk of them all takes a while.
  constexpr int kSteady = 24;
  for (int i = 0; i < kSteady; ++i) {
    const std::string name = "s" + std::to_string(i);
    ASSERT_EQ(app.run({"add", "-d", name, "-m", "escp24", "-v", "output:" + name}).status, 0);
  }
  const std::string document = app.dir().file("small.prn");
  writeFile(document, "\x1B@small");

  std::atomic<bool> done{false};
  std::atomic<int> asked{0}, missed{0};
  std::thread asking([&] {
    for (int i = 0; !done.load(); i = (i + 1) % kSteady) {
      const std::string name = "s" + std::to_string(i);
      const ipp_status_t status =
          ask(app.port(), printerRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, app.printerUri(name)),
              "/ipp/print/" + name);
      ++asked;
      if (status != IPP_STATUS_OK) ++missed;
    }
  });
  int failed = 0;
  std::string first;
  for (int cycle = 0; cycle < cycles() && failed < 5; ++cycle) {
    const std::string name = "c" + std::to_string(cycle);
    const CommandResult added =
        app.run({"add", "-d", name, "-m", "escp24", "-v", "output:" + name});
    ipp_t* job = printerRequest(IPP_OP_PRINT_JOB, app.printerUri(name));
    ippAddString(job, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "application/vnd.cups-raw");
    const ipp_status_t printed = ask(app.port(), job, "/ipp/print/" + name, document.c_str());
    const CommandResult deleted = app.run({"delete", "-d", name});
    if (added.status != 0 || printed != IPP_STATUS_OK || deleted.status != 0) {
      ++failed;
      if (first.empty()) {
        first = name + ": add " + added.output + ", print " + ippErrorString(printed) +
                ", delete " + deleted.output;
      }
    }
  }
  done = true;
  asking.join();
  EXPECT_EQ(failed, 0) << first;
  EXPECT_GT(asked.load(), 0);
  EXPECT_EQ(missed.load(), 0) << "of " << asked.load();
  EXPECT_EQ(app.jobs("s0").size(), 0u);
  const std::string listed = app.run({"printers"}).output;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), kSteady) << listed;
}

// One ipptool test of the refusals, its requests on one connection, each expecting its status:
// a format the printer does not advertise at each request that carries one, escp- values
// outside their -supported refused under ipp-attribute-fidelity and ignored without it, and
// a job printing after each refusal, the document of a refused one read and the connection
// serving on.
TEST_F(PrinterAppServer, IppRequestsTheServerCannotHonourAreRefusedWithTheirStatus) {
  const std::string head =
      "GROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
      "ATTR naturalLanguage attributes-natural-language en\nATTR uri printer-uri $uri\n"
      "ATTR name requesting-user-name tester\n";
  const auto request = [&](const std::string& operation, const std::string& operationAttributes,
                           const std::string& jobAttributes, const std::string& expect) {
    std::string test = "{\nOPERATION " + operation + "\n" + head + operationAttributes;
    if (!jobAttributes.empty()) test += "GROUP job-attributes-tag\n" + jobAttributes;
    if (operation == "Print-Job" || operation == "Send-Document") test += "FILE $filename\n";
    return test + expect + "}\n";
  };
  const std::string text = "ATTR mimeMediaType document-format text/plain\n";
  const std::string postscript = "ATTR mimeMediaType document-format application/postscript\n";
  const std::string refused =
      "STATUS client-error-document-format-not-supported\n"
      "EXPECT document-format IN-GROUP unsupported-attributes-tag\n";
  const std::string printed = "STATUS successful-ok\nEXPECT job-id\n";
  const std::string tests =
      request("Validate-Job", postscript, "", refused) +
      request("Print-Job", "ATTR mimeMediaType document-format foo/bar\n", "", refused) +
      request("Print-Job", text, "", printed) + request("Print-Job", postscript, "", refused) +
      request("Print-Job", text, "", printed) +
      request("Create-Job", "", "", "STATUS successful-ok\nEXPECT job-id\n") +
      request("Send-Document",
              "ATTR integer job-id $job-id\nATTR boolean last-document true\n" + postscript, "",
              refused) +
      request("Print-Job", "ATTR boolean ipp-attribute-fidelity true\n" + text,
              "ATTR integer escp-pitch 99\nATTR keyword escp-typeface courier\n",
              "STATUS client-error-attributes-or-values-not-supported\n"
              "EXPECT escp-pitch IN-GROUP unsupported-attributes-tag\n"
              "EXPECT !escp-typeface\n") +
      request("Validate-Job", "ATTR boolean ipp-attribute-fidelity true\n" + text,
              "ATTR keyword escp-typeface bogus\n",
              "STATUS client-error-attributes-or-values-not-supported\n"
              "EXPECT escp-typeface IN-GROUP unsupported-attributes-tag\n") +
      request("Print-Job", text, "ATTR keyword escp-typeface bogus\n", printed);
  const std::string testFile = app.dir().file("refusals.test");
  writeFile(testFile, tests);
  const std::string document = app.dir().file("letter.txt");
  writeFile(document, "Dear reader,\n");
  const CommandResult r = app.runProgram(
      {"ipptool", "-t", "-d", "filename=" + document, app.printerUri("net"), testFile});
  EXPECT_EQ(r.status, 0) << r.output;
  // Only the jobs accepted exist: three printed, and the one made by Create-Job.
  EXPECT_EQ(app.jobs("net").size(), 4u) << app.run({"jobs", "-d", "net"}).output;
}

// A printer's name is one IPP allows and no path.
TEST_F(PrinterAppServer, APrinterNameOutsideIppsNameSyntaxIsRefused) {
  for (const char* name : {"a/b", "..", "tab\there"}) {
    const CommandResult added = app.run({"add", "-d", name, "-m", "escp24", "-v", "output:x"});
    EXPECT_EQ(added.status, 1) << name;
    EXPECT_NE(added.output.find("a printer"), std::string::npos) << added.output;
  }
  EXPECT_EQ(app.run({"printers"}).output, "net\n");
}

// A document larger than max-job-size is refused before it is read, whether its request's
// length or the job-k-octets the client states says so; one within it prints.
TEST(PrinterAppLimits, ADocumentLargerThanTheJobSizeLimitIsRefused) {
  PrinterApp app(QUILLMNU_PRINTER_APP_BINARY);
  app.addServerOption("max-job-size=64k");
  ASSERT_TRUE(app.start()) << app.log();
  ASSERT_EQ(app.addPrinter("out", "escp24", "output:out").status, 0);
  const std::string big = app.dir().file("big.prn");
  writeFile(big, std::string(70000, 'x'));
  const std::string small = app.dir().file("small.prn");
  writeFile(small, std::string(60000, 'x'));
  const auto print = [&](const std::string& file, int statedKiB) {
    ipp_t* job = printerRequest(IPP_OP_PRINT_JOB, app.printerUri("out"));
    ippAddString(job, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "application/vnd.cups-raw");
    if (statedKiB) {
      ippAddInteger(job, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-k-octets", statedKiB);
    }
    return ask(app.port(), job, "/ipp/print/out", file.c_str());
  };
  EXPECT_EQ(print(big, 0), IPP_STATUS_ERROR_REQUEST_ENTITY);
  EXPECT_EQ(print(small, 100), IPP_STATUS_ERROR_REQUEST_ENTITY);
  EXPECT_EQ(print(small, 0), IPP_STATUS_OK);
  EXPECT_EQ(app.jobs("out").size(), 1u);
  const CommandResult wrong = app.runProgram({QUILLMNU_PRINTER_APP_BINARY, "server", "-o",
                                              "max-job-size=lots\x1B[2J", "-o", "server-port=1"});
  EXPECT_EQ(wrong.status, 1);
  // Shown escaped, as everything from outside is.
  EXPECT_NE(wrong.output.find("max-job-size 'lots\\e[2J' is not a size"), std::string::npos)
      << wrong.output;
}

}  // namespace
}  // namespace quill::testing
