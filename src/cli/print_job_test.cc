#include "cli/print_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/printer_port.h"
#include "printer/printer_text.h"
#include "support/fake_printer_port.h"
#include "support/printer_bytes.h"
#include "support/scratch_dir.h"

namespace quill {
namespace {

using testing::commandBytes;
using testing::FakePrinterPort;
using testing::ScratchDir;

constexpr char kSetting[] = "file:/printer.out";

std::string delivered(const FakePrinterPort& port) {
  return std::string(port.delivered.begin(), port.delivered.end());
}

// A file of `size` bytes, each its offset's low byte, so that a misplaced byte shows.
std::string writeFile(const std::string& path, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  std::ofstream(path, std::ios::binary) << bytes;
  return bytes;
}

struct Printed {
  int status = -1;
  std::string error, warning;
};

Printed print(FakePrinterPort& port, const std::vector<SendItem>& unit, bool text = false,
              bool lineEnds = true) {
  CommandLine line;
  line.action = CommandLine::Action::Send;
  line.unit = unit;
  line.text = text;
  line.lineEnds = lineEnds;
  Printed printed;
  printed.status = printUnit(port, kSetting, line, printed.error, printed.warning);
  return printed;
}

// Entries and files go in the order given as one command of the port: one opening, one
// beginning named after the first file at a report's pace, one end; the critical errors taken
// over for it and given back.
TEST(PrintUnit, SendsEntriesAndFilesInOrderAsOneCommand) {
  ScratchDir scratch;
  const std::string first = writeFile(scratch.file("first.txt"), 300000);
  const std::string second = writeFile(scratch.file("second.txt"), 10);
  FakePrinterPort port;
  const Printed printed = print(
      port, {{8, ""}, {0, scratch.file("first.txt")}, {2, ""}, {0, scratch.file("second.txt")}});
  EXPECT_EQ(printed.status, 0) << printed.error;
  EXPECT_EQ(printed.error, "");
  EXPECT_EQ(delivered(port), commandBytes(8) + first + commandBytes(2) + second);
  EXPECT_EQ(port.opens, 1);
  EXPECT_EQ(port.commandEnds, 1u);
  ASSERT_EQ(port.begun.size(), 1u);
  EXPECT_EQ(port.begun[0], (std::pair<std::string, CommandPace>{"first.txt", CommandPace::Report}));
  EXPECT_FALSE(port.criticalErrorsTakenOver);
  EXPECT_EQ(port.calls.front(), "takeOver");
  EXPECT_EQ(port.calls.back(), "restore");
}

// Without line ends, an entry is its control bytes alone: a setup ahead of a form feeds no paper.
TEST(PrintUnit, WithoutLineEndsAnEntryIsItsBytesAlone) {
  ScratchDir scratch;
  const std::string form = writeFile(scratch.file("form.txt"), 5);
  FakePrinterPort port;
  const Printed printed =
      print(port, {{8, ""}, {0, scratch.file("form.txt")}, {30, ""}}, false, false);
  EXPECT_EQ(printed.status, 0) << printed.error;
  EXPECT_EQ(delivered(port), "\x12\x1BM" + form + std::string("\x1Bx\x01\x1Bk\x00", 6));
}

// A file that cannot be opened is named before the first byte, and nothing is sent.
TEST(PrintUnit, AFileThatCannotBeOpenedSendsNothing) {
  ScratchDir scratch;
  writeFile(scratch.file("there.txt"), 5);
  FakePrinterPort port;
  const Printed printed =
      print(port, {{1, ""}, {0, scratch.file("there.txt")}, {0, scratch.file("missing.txt")}});
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.error,
            "quillmnu: " + scratch.file("missing.txt") + ": No such file or directory");
  EXPECT_EQ(port.opens, 0);
  EXPECT_TRUE(port.delivered.empty());
}

// A file that opens but cannot be read (an I/O error at its first read, as /proc/self/mem
// gives) is found before the unit's first byte: the entry ahead of it never goes out either.
TEST(PrintUnit, EveryFileIsReadBeforeTheFirstByteGoesOut) {
  FakePrinterPort port;
  const Printed printed = print(port, {{1, ""}, {0, "/proc/self/mem"}});
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.error, "quillmnu: /proc/self/mem: Input/output error");
  EXPECT_EQ(port.opens, 0);
  EXPECT_TRUE(port.delivered.empty());
}

// A file cut short while it prints cannot go out as it was when checked: that is a failure
// naming where it ended, and the unit is not ended as though it were whole.
TEST(PrintUnit, AFileCutShortWhileItPrintsFailsNamingWhereItEnded) {
  ScratchDir scratch;
  const std::string report = scratch.file("report.bin");
  const std::string bytes = writeFile(report, 300000);
  FakePrinterPort port;
  bool cut = false;
  port.onDeviceCall = [&] {
    if (!std::exchange(cut, true)) ::truncate(report.c_str(), 1000);
  };
  const Printed printed = print(port, {{0, report}});
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.error, "quillmnu: " + report +
                               ": the file ended early, shorter than when it was checked (" +
                               report + ", byte 131072 of 300000)");
  EXPECT_EQ(delivered(port), bytes.substr(0, 131072)) << "the first block, read as it stood";
  EXPECT_EQ(port.commandEnds, 0u);
}

// A failure names the destination, the failure with the destination's own words, and how far
// the unit got: the entry, or the file and the byte the printer reached.
TEST(PrintUnit, AFailureSaysWhatFailedAndHowFarTheUnitGot) {
  ScratchDir scratch;
  const std::string report = scratch.file("report.txt");
  writeFile(report, 1000);
  const std::size_t entryBytes = commandBytes(7).size();
  const WriteResult outOfPaper =
      WriteResult::deviceError(kPaperOut, ENOSPC, "No space left on device");
  struct Case {
    const char* what;
    std::size_t failingWrite;  // from the first byte of the unit
    std::string error;
  } cases[] = {
      {"in the entry", 2,
       "quillmnu: file:/printer.out: Out of paper: No space left on device (entry 7)"},
      {"in the file", entryBytes + 600,
       "quillmnu: file:/printer.out: Out of paper: No space left on device (" + report +
           ", byte 600 of 1000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePrinterPort port;
    port.failWrite(c.failingWrite, outOfPaper);
    const Printed printed = print(port, {{7, ""}, {0, report}});
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.error, c.error);
    EXPECT_EQ(port.delivered.size(), c.failingWrite) << "the bytes before the failure are out";
    EXPECT_EQ(port.commandEnds, 0u) << "a broken unit is not ended as a whole one";
  }

  // The printer took every byte, then reported the command failed.
  FakePrinterPort port;
  port.failEndCommand(0, WriteResult::deviceError(kNotReady, 0, "job 3 was cancelled").spend());
  const Printed printed = print(port, {{0, report}});
  EXPECT_EQ(printed.error, "quillmnu: file:/printer.out: Device timeout: job 3 was cancelled (" +
                               report + ", byte 1000 of 1000)");
}

// A --text failure part-way through a block names how far into the file the printer got: the
// file's bytes whose printer bytes all arrived, a line end's CR LF and a letter's two UTF-8 bytes
// counted whole.
TEST(PrintUnit, ATextFailureNamesTheLastByteWhosePrinterBytesAllArrived) {
  ScratchDir scratch;
  const std::string letter = scratch.file("letter.txt");
  // Out, after ESC t 1: "ab\r\nGr\x81\r\n".
  std::ofstream(letter) << "ab\nGr\xC3\xBC\n";
  const std::size_t table = std::size(kSelectPc437);
  const struct {
    std::size_t arrived;  // of the text's printer bytes
    int byte;             // of the file's, named in the failure
  } cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 3}, {7, 7}, {8, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arrived);
    FakePrinterPort port;
    port.failWrite(table + c.arrived, WriteResult::deviceError(kPaperOut, ENOSPC, "out of paper"));
    const Printed printed = print(port, {{0, letter}}, true);
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.error, "quillmnu: file:/printer.out: Out of paper: out of paper (" + letter +
                                 ", byte " + std::to_string(c.byte) + " of 8)");
    EXPECT_EQ(port.delivered.size(), table + c.arrived);
  }
}

// With --text the file's UTF-8 goes out in the printer's PC437 table, after the table's own
// selection. What the table lacks is counted in one warning, and bytes that are not UTF-8 (a
// Latin-1 file's letters) apart, in another that says what to do.
TEST(PrintUnit, TextGoesInThePrintersTableWithAWarningForWhatItLacksAndForWhatIsNotUtf8) {
  ScratchDir scratch;
  const std::string letter = scratch.file("letter.txt");
  std::ofstream(letter) << "Gr\xC3\xBC\xC3\x9F"
                           "e\n\xE2\x98\x83 \xE2\x82\xAC\n";
  const std::string latin1 = scratch.file("latin1.txt");
  std::ofstream(latin1) << "ok\ncaf\xE9 cr\xE8me\n";
  FakePrinterPort port;
  const Printed printed = print(port, {{0, letter}}, true);
  EXPECT_EQ(printed.status, 0) << printed.error;
  const std::string table(std::begin(kSelectPc437), std::end(kSelectPc437));
  EXPECT_EQ(delivered(port), table +
                                 "Gr\x81\xE1"
                                 "e\r\n? ?\r\n");
  EXPECT_EQ(printed.warning,
            "quillmnu: 2 characters not in the printer's PC437 table printed as '?', the first "
            "in " +
                letter + ", line 2");

  FakePrinterPort both;
  const Printed mixed = print(both, {{0, latin1}, {0, letter}}, true);
  EXPECT_EQ(mixed.status, 0) << mixed.error;
  EXPECT_EQ(mixed.warning,
            "quillmnu: 2 characters not in the printer's PC437 table printed as '?', the first "
            "in " +
                letter +
                ", line 2\nquillmnu: 2 bytes that are not UTF-8 printed as '?', the first in " +
                latin1 +
                ", line 2; --text takes UTF-8 (iconv -f LATIN1 -t UTF-8 converts a "
                "Latin-1 file)");
}

}  // namespace
}  // namespace quill
