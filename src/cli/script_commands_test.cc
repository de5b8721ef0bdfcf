#include "cli/script_commands.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "destinations/printer_port_linux.h"
#include "support/files.h"
#include "support/printer_bytes.h"
#include "support/pty_printer.h"
#include "support/scratch_dir.h"

namespace quill {
namespace {

using testing::readFile;

using testing::commandBytes;
using testing::ScratchDir;

struct sigaction sigpipeNow() {
  struct sigaction now {};
  ::sigaction(SIGPIPE, nullptr, &now);
  return now;
}

TEST(SendEntries, SendsTheEntriesInTheOrderGivenAndGivesSigpipeBackAsFound) {
  ScratchDir scratch;
  const std::string path = scratch.file("out.prn");
  // Whatever the disposition was, it is the one left: set one that is neither default nor the
  // ignoring the port puts in place.
  struct sigaction caught {};
  caught.sa_handler = [](int) {};
  sigemptyset(&caught.sa_mask);
  struct sigaction found {};
  ASSERT_EQ(::sigaction(SIGPIPE, &caught, &found), 0);

  LinuxPrinterPort port("file:" + path, 1000);
  std::string error;
  EXPECT_EQ(sendEntries(port, port.setting(), {36, 1, 7, 1}, error), 0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(readFile(path), commandBytes(36) + commandBytes(1) + commandBytes(7) + commandBytes(1));
  EXPECT_EQ(sigpipeNow().sa_handler, caught.sa_handler);
  ::sigaction(SIGPIPE, &found, nullptr);
}

// Without line ends each entry is its own command of its control bytes alone, the table's bytes
// without the CR LF after each line.
TEST(SendEntries, WithoutLineEndsEachEntryIsItsBytesAlone) {
  ScratchDir scratch;
  const std::string path = scratch.file("out.prn");
  LinuxPrinterPort port("file:" + path, 1000);
  std::string error;
  EXPECT_EQ(sendEntries(port, port.setting(), {7, 2, 12}, error, false), 0) << error;
  EXPECT_EQ(readFile(path), std::string("\x12\x1BP\x0C\x1BW\x01", 7));
}

// The first failure ends the run: later entries are not tried, and the line names the
// destination, the failure, the system's reason and the entry.
TEST(SendEntries, StopsAtTheFirstFailureAndSaysWhereAndWhy) {
  struct Case {
    std::string setting;
    std::vector<int> entries;
    std::string error;
  } cases[] = {
      {"/dev/full", {3, 1}, "quillmnu: /dev/full: Out of paper: No space left on device (entry 3)"},
      {"file:/nonexistent/folder/out.prn",
       {1},
       "quillmnu: file:/nonexistent/folder/out.prn: Device unavailable: No such file or "
       "directory (entry 1)"},
      {"ftp://printer",
       {1},
       "quillmnu: ftp://printer: Device unavailable: not a printer destination: unknown scheme "
       "'ftp://'; the printer is a device path, file:, socket://, cups:, ipp://, ipps:// or "
       "preview: (entry 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    LinuxPrinterPort port(c.setting, 1000);
    std::string error;
    EXPECT_EQ(sendEntries(port, c.setting, c.entries, error), 1);
    EXPECT_EQ(error, c.error);
  }
}

// A printer that takes no byte fails the first entry at the port's time-out; the rest are never
// offered.
TEST(SendEntries, AStalledPrinterEndsTheRunAtTheTimeOut) {
  testing::PtyPrinter printer;
  LinuxPrinterPort port(printer.path(), 200);
  printer.fillBuffer();
  std::string error;
  EXPECT_EQ(sendEntries(port, port.setting(), {1, 2}, error), 1);
  EXPECT_EQ(error, "quillmnu: " + printer.path() +
                       ": Device timeout: the printer did not take a byte within 200 ms (entry 1)");
  EXPECT_EQ(printer.read(100), "") << "bytes after the failure";
}

TEST(CheckPrinter, ReportsOneFactALineAndWhetherACommandWouldGetThrough) {
  ScratchDir scratch;
  const std::string fresh = scratch.file("fresh.prn");
  struct Case {
    std::string setting;
    int status;
    std::string report, error;
  } cases[] = {
      {"file:" + fresh, 0,
       "destination: file:" + fresh +
           "\nkind: not there yet: the first command creates it\nready: yes\n",
       ""},
      {"file:/nonexistent/folder/out.prn", 1,
       "destination: file:/nonexistent/folder/out.prn\nready: no\n",
       "quillmnu: file:/nonexistent/folder/out.prn: Device unavailable: cannot be created: No "
       "such file or directory"},
      {"/dev/null", 0, "destination: /dev/null\nkind: other character device\nready: yes\n", ""},
      {"ftp://printer", 1, "destination: ftp://printer\nready: no\n",
       "quillmnu: ftp://printer: Device unavailable: not a printer destination: unknown scheme "
       "'ftp://'; the printer is a device path, file:, socket://, cups:, ipp://, ipps:// or "
       "preview:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::string report, error;
    EXPECT_EQ(checkPrinter(c.setting, 1000, report, error), c.status);
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(readFile(fresh), "") << "the check created or wrote the file";
}

}  // namespace
}  // namespace quill
