// The real program printing reports: --send entries and --print files as one unit to a file, a
// FIFO, a loopback printer and a CUPS queue of the test's own; text for the PC437 table; files
// that cannot be read; the status line on a terminal; a stop in the middle.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cups_server.h"
#include "support/faulty_printer.h"
#include "support/files.h"
#include "support/loopback_listener.h"
#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/raw_printer.h"
#include "support/scratch_dir.h"
#include "support/script_run.h"
#include "support/wait_until.h"

namespace quill {
namespace {

using namespace quill::testing;
using namespace std::chrono_literals;

// The figures of "the printer acknowledged N of the M bytes sent" in a line; zeros without them.
struct Acknowledged {
  std::uint64_t acknowledged = 0, sent = 0;
};
Acknowledged acknowledgedIn(const std::string& line) {
  Acknowledged figures;
  const std::size_t at = line.find("the printer acknowledged ");
  if (at != std::string::npos) {
    std::sscanf(line.c_str() + at, "the printer acknowledged %" SCNu64 " of the %" SCNu64,
                &figures.acknowledged, &figures.sent);
  }
  return figures;
}

// The bytes an entry sends: its lines, each closed by CR LF.
std::string entry(int choice) { return commandBytes(choice); }

// Every byte value, in an order no two blocks share.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

class PrintTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string out = dir.file("printer.out");
  std::string file(const std::string& name, const std::string& bytes) {
    writeFile(dir.file(name), bytes);
    return dir.file(name);
  }
};

TEST_F(PrintTest, EntriesAndFilesReachAFileInTheOrderGiven) {
  const std::string a = file("a.bin", pattern(300000));
  const std::string b = file("b.txt", "plain\nreport\n");
  const ScriptOutcome r =
      runScript({"-d", "file:" + out, "-s", "10", "-p", a, "--send=1,2", "--print", b, "-s", "2"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(readFile(out) ==
              entry(10) + readFile(a) + entry(1) + entry(2) + "plain\nreport\n" + entry(2))
      << "the printer got other bytes";

  // --no-line-ends: each entry's control bytes alone, so that the setup feeds no paper ahead of
  // the form; --send alone the same.
  ::unlink(out.c_str());
  EXPECT_TRUE(
      runScript({"-d", "file:" + out, "--send", "8", "--print", b, "--no-line-ends"}).exited(0));
  EXPECT_EQ(readFile(out), "\x12\x1BMplain\nreport\n");
  ::unlink(out.c_str());
  EXPECT_TRUE(runScript({"-d", "file:" + out, "--no-line-ends", "-s", "7,2"}).exited(0));
  EXPECT_EQ(readFile(out), "\x12\x1BP\x0C");
}

TEST_F(PrintTest, A64MiBFileArrivesByteForByte) {
  const std::string big = file("big.bin", pattern(64 << 20));
  const ScriptOutcome r = runScript({"-d", "file:" + out, "-p", big});
  EXPECT_TRUE(r.exited(0)) << r.err;
  const std::string got = readFile(out);
  ASSERT_EQ(got.size(), std::size_t{64} << 20);
  EXPECT_TRUE(got == readFile(big)) << "the copy differs";
}

// A file that grows while it prints, as the destination itself does when named to be printed
// into, prints as it was when opened: read on to its end, it would never end.
TEST_F(PrintTest, AFileIsPrintedAsItWasWhenOpened) {
  writeFile(out, "old\n");
  const ScriptOutcome r = runScript({"-d", "file:" + out, "-s", "2", "-p", out});
  EXPECT_TRUE(r.exited(0)) << r.err;
  const std::string got = readFile(out), expected = "old\n" + entry(2) + "old\n";
  ASSERT_EQ(got.size(), expected.size()) << "the print did not end where the file did";
  EXPECT_EQ(got, expected);

  // Empty when opened: nothing of it prints, however it grows meanwhile.
  writeFile(out, "");
  const ScriptOutcome e = runScript({"-d", "file:" + out, "-s", "2", "-p", out, "-s", "3"});
  EXPECT_TRUE(e.exited(0)) << e.err;
  EXPECT_EQ(readFile(out), entry(2) + entry(3));

  // A file of /proc says its size is 0, and has more in it.
  const std::string proc = dir.file("proc.out");
  const ScriptOutcome p = runScript({"-d", "file:" + proc, "-p", "/proc/version"});
  EXPECT_TRUE(p.exited(0)) << p.err;
  ASSERT_NE(readFile("/proc/version"), "");
  EXPECT_EQ(readFile(proc), readFile("/proc/version"));
}

TEST_F(PrintTest, StandardInputFromAPipe) {
  ScriptRun run(
      {QUILLMNU_TEST_BINARY, {"-d", "file:" + out, "-s", "10", "-p", "-", "-s", "2"}, {}, true});
  ASSERT_TRUE(run.input("first part, "));
  std::this_thread::sleep_for(50ms);  // a writer that takes its time between two writes
  ASSERT_TRUE(run.input("second part\n"));
  run.closeInput();
  const ScriptOutcome r = run.finish();
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(readFile(out), entry(10) + "first part, second part\n" + entry(2));
}

// Text for the printer's PC437 table: ESC t 1 ahead of it, CR LF line ends, letters as their
// codes, and every character the table lacks as '?', counted apart from bytes that are not UTF-8.
TEST_F(PrintTest, TextGoesOutInThePc437TableWithAWarningForWhatItLacks) {
  const std::string text =
      "gr\xC3\xBC\xC3\x9F\xC3\xA9\r\n"  // ü ß é, CR LF
      "\xE2\x94\x80\xE2\x94\x80\n"      // ─ ─, bare LF
      "5 \xE2\x82\xAC \xE2\x99\xA5\n"   // € and ♥ lack a printable code
      "bad \xFF\xC3 end\n";             // not UTF-8
  const std::string report = file("report.txt", text);
  const ScriptOutcome r = runScript({"-d", "file:" + out, "--text", "-s", "10", "-p", report});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(readFile(out), entry(10) +
                               "\x1B\x74\x01"
                               "gr\x81\xE1\x82\r\n"
                               "\xC4\xC4\r\n"
                               "5 ? ?\r\n"
                               "bad ?? end\r\n");
  EXPECT_EQ(r.err,
            "quillmnu: 2 characters not in the printer's PC437 table printed as '?', the "
            "first in " +
                report +
                ", line 3\nquillmnu: 2 bytes that are not UTF-8 printed as '?', the first in " +
                report +
                ", line 4; --text takes UTF-8 (iconv -f LATIN1 -t UTF-8 converts a "
                "Latin-1 file)\n");

  // Without --text the same file goes as it is.
  ::unlink(out.c_str());
  EXPECT_TRUE(runScript({"-d", "file:" + out, "-p", report}).exited(0));
  EXPECT_EQ(readFile(out), text);
}

// --code-page: the table assigned to table 1 and selected ahead of each file, the text as its
// codes, and the warning naming the table for what it lacks.
TEST_F(PrintTest, TextGoesOutInTheCodePageGiven) {
  const std::string report = file("report.txt", "\xC3\x83o \xE2\x82\xAC\n");  // Ão €
  const ScriptOutcome r =
      runScript({"-d", "file:" + out, "--text", "--code-page", "850", "-p", report, "-p", report});
  EXPECT_TRUE(r.exited(0)) << r.err;
  const std::string setup("\x1B(t\x03\x00\x01\x03\x00\x1Bt\x01", 11);
  EXPECT_EQ(readFile(out), setup + "\xC7o ?\r\n" + setup + "\xC7o ?\r\n");
  EXPECT_EQ(r.err,
            "quillmnu: 2 characters not in the printer's PC850 table printed as '?', the "
            "first in " +
                report + ", line 1\n");

  // A table it does not know is a usage error, and nothing goes out.
  ::unlink(out.c_str());
  const ScriptOutcome bad =
      runScript({"-d", "file:" + out, "--text", "--code-page", "1252", "-p", report});
  EXPECT_TRUE(bad.exited(2));
  EXPECT_NE(bad.err.find("--code-page '1252'"), std::string::npos) << bad.err;
  EXPECT_EQ(::access(out.c_str(), F_OK), -1);
}

// Every file is opened and read from before the first byte: one that cannot be read sends
// nothing at all.
TEST_F(PrintTest, AFileThatCannotBeReadSendsNothing) {
  const std::string good = file("good.txt", "fine\n");
  const std::string locked = file("locked.txt", "secret\n");
  ::chmod(locked.c_str(), 0);
  struct Case {
    std::string path;
    std::string shown;
    std::string reason;
  } cases[] = {
      {dir.file("missing.txt"), dir.file("missing.txt"), "No such file or directory"},
      {dir.path(), dir.path(), "Is a directory"},
      {good + "/inside", good + "/inside", "Not a directory"},
      {dir.file("odd\x1B[2Jname"), dir.file("odd\\e[2Jname"), "No such file or directory"},
      // Opens, and fails at its first read: found before the first byte all the same.
      {"/proc/self/mem", "/proc/self/mem", "Input/output error"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // root reads any file whatever its mode
  if (::geteuid() != 0) all.push_back({locked, locked, "Permission denied"});
  for (const Case& c : all) {
    const ScriptOutcome r =
        runScript({"-d", "file:" + out, "-s", "10", "-p", good, "-s", "1", "-p", c.path});
    EXPECT_TRUE(r.exited(1)) << c.shown << ": " << r.err;
    EXPECT_EQ(r.err, "quillmnu: " + c.shown + ": " + c.reason + "\n");
    EXPECT_FALSE(::access(out.c_str(), F_OK) == 0) << c.shown << ": something was sent";
  }
}

// A printer that fails partway: the line names the entry or the file and the byte reached, and
// nothing is tried again.
TEST_F(PrintTest, AFailureSaysHowFarTheUnitGot) {
  const std::string report = file("report.bin", pattern(300000));
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += "abc\n";  // 240000 bytes, each line one longer out
  const std::string text = file("lines.txt", lines);
  struct Case {
    std::vector<std::string> args;
    int failingWrite;  // entry 10 is three writes, ESC t 1 one, each block of a file one
    std::string where;
  } cases[] = {
      {{"-s", "10", "-p", report}, 2, "entry 10"},
      {{"-s", "10", "-p", report}, 4, report + ", byte 0 of 300000"},
      {{"-s", "10", "-p", report}, 5, report + ", byte 131072 of 300000"},
      {{"-s", "10", "-p", report, "-s", "2"}, 7, "entry 2"},
      {{"-s", "10", "--text", "-p", text}, 4, text + ", byte 0 of 240000"},
      {{"-s", "10", "--text", "-p", text}, 6, text + ", byte 131072 of 240000"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-d", "file:" + out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto environment = faultEnvironment(out);
    environment.push_back({"QUILLMNU_FAULT_WRITES", std::to_string(c.failingWrite) + ":5"});
    const ScriptOutcome r = runScript(args, environment);
    EXPECT_TRUE(r.exited(1)) << c.where << ": " << r.err;
    EXPECT_EQ(r.err, "quillmnu: file:" + out + ": Device I/O error: Input/output error (" +
                         c.where + ")\n");
    ::unlink(out.c_str());
  }
}

// A network printer gets the unit on one connection, closed after its last byte.
TEST_F(PrintTest, ANetworkPrinterGetsTheWholeUnitOnOneConnection) {
  RawPrinter printer;
  ASSERT_TRUE(printer.ok());
  const std::string report = file("report.txt", pattern(200000));
  const ScriptOutcome r = runScript({"-d", printer.setting(), "-s", "10", "-p", report, "-s", "2"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  ASSERT_TRUE(printer.waitForJobs(1));
  ASSERT_EQ(printer.jobs().size(), 1u);
  EXPECT_TRUE(printer.jobs()[0] == entry(10) + readFile(report) + entry(2));
  EXPECT_EQ(printer.connections(), 1);
}

// A FIFO whose reader takes its time, as a slow printer would.
class SlowFifo {
 public:
  explicit SlowFifo(const std::string& path) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~SlowFifo() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
  }
  // Takes `chunk` bytes every `pause` until `total` have come or stop.
  void read(std::size_t total, std::size_t chunk, std::chrono::milliseconds pause) {
    reader_ = std::thread([=, this] {
      std::vector<char> buffer(chunk);
      while (got_.size() < total && !stop_) {
        std::this_thread::sleep_for(pause);
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) got_.append(buffer.data(), static_cast<std::size_t>(n));
      }
    });
  }
  const std::string& got() {
    if (reader_.joinable()) reader_.join();
    return got_;
  }
  int fd() const { return fd_; }
  // Waits until the writer has filled the pipe.
  bool waitFull(int timeoutMs = 5000) const {
    const int capacity = ::fcntl(fd_, F_GETPIPE_SZ);
    return waitUntil(
        [&] {
          int waiting = 0;
          return ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting >= capacity;
        },
        timeoutMs, 10);
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::string got_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

bool shows(const VtermScreen& screen, const std::string& text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// On a terminal a print that takes a while shows a status line, gone at the end; with standard
// error redirected, not a byte of it.
TEST_F(PrintTest, ASlowPrintShowsItsProgressOnATerminalOnly) {
  const std::string report = file("report.txt", pattern(1 << 20));
  for (const bool redirected : {false, true}) {
    const std::string fifoPath = dir.file(redirected ? "fifo2" : "fifo1");
    SlowFifo fifo(fifoPath);
    fifo.read(1 << 20, 16384, 25ms);  // some 650 KiB/s: the print takes well over a second
    PtyOptions o;
    o.binary = QUILLMNU_TEST_BINARY;
    o.arguments = {"-d", "file:" + fifoPath, "-t", "5000", "-p", report};
    o.stdinFromDevNull = true;
    if (redirected) o.stderrPath = dir.file("stderr.txt");
    PtyProgram program(o);
    if (!redirected) {
      EXPECT_TRUE(
          program.waitUntil([](const VtermScreen& s) { return shows(s, "of 1.0 MiB, "); }, 5000))
          << program.screenText();
      EXPECT_TRUE(shows(program.screen(), "report.txt: ")) << program.screenText();
    }
    const std::optional<int> status = program.waitExit(10000);
    ASSERT_TRUE(status) << program.screenText();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.screenText();
    EXPECT_TRUE(fifo.got() == readFile(report)) << "the printer got other bytes";
    EXPECT_FALSE(shows(program.screen(), "MiB")) << "the line stayed:\n" << program.screenText();
    if (redirected) {
      EXPECT_EQ(readFile(dir.file("stderr.txt")), "");
      EXPECT_EQ(program.output(), "");
    }
  }
}

// A stop while the printer holds the print up: the program says how far it got and ends by the
// signal itself, so that its caller sees what happened.
TEST_F(PrintTest, AStopWhileThePrinterStallsSaysHowFarItGot) {
  const std::string report = file("report.bin", pattern(1 << 20));
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string fifoPath = dir.file("fifo" + std::to_string(sig));
    SlowFifo fifo(fifoPath);  // never reads
    ScriptRun run(
        {QUILLMNU_TEST_BINARY, {"-d", "file:" + fifoPath, "-t", "20000", "-p", report}, {}, false});
    ASSERT_TRUE(fifo.waitFull());
    run.signal(sig);
    const ScriptOutcome r = run.finish();
    EXPECT_TRUE(r.killedBy(sig)) << r.waitStatus << ": " << r.err;
    const std::string name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    EXPECT_EQ(r.err, "quillmnu: file:" + fifoPath + ": stopped by " + name + " (" + report +
                         ", byte " + std::to_string(::fcntl(fifo.fd(), F_GETPIPE_SZ)) +
                         " of 1048576)\n");
  }
}

// A stop while the program waits for its next input: the setup and the first input went out
// (the setup once the input's first block was in), the wait ends at once.
TEST_F(PrintTest, AStopWhileWaitingForInputEndsAtOnce) {
  ScriptRun run({QUILLMNU_TEST_BINARY, {"-d", "file:" + out, "-s", "10", "-p", "-"}, {}, true});
  ASSERT_TRUE(run.input("abc"));
  waitUntil([&] { return readFile(out) == entry(10) + "abc"; });
  ASSERT_EQ(readFile(out), entry(10) + "abc");
  run.signal(SIGTERM);
  const ScriptOutcome r = run.finish();
  EXPECT_TRUE(r.killedBy(SIGTERM)) << r.err;
  EXPECT_EQ(r.err, "quillmnu: file:" + out + ": stopped by SIGTERM (standard input, byte 3)\n");
}

// A stop while a network printer holds the print up, taking no more bytes or not closing after
// the last, ends the wait at once: the line says how far the print got.
TEST_F(PrintTest, AStopWhileANetworkPrinterHoldsThePrintUpEndsTheWaitAtOnce) {
  const std::string small = file("small.txt", "a short report\n");
  {
    LoopbackListener printer;
    ScriptRun run(
        {QUILLMNU_TEST_BINARY, {"-d", printer.setting(), "-t", "20000", "-p", small}, {}, false});
    ASSERT_TRUE(printer.accept());
    ASSERT_EQ(printer.read(15), "a short report\n");  // all of it; the printer never closes
    run.signal(SIGTERM);
    const ScriptOutcome r = run.finish();
    EXPECT_TRUE(r.killedBy(SIGTERM)) << r.err;
    EXPECT_EQ(r.err, "quillmnu: " + printer.setting() + ": stopped by SIGTERM (" + small +
                         ", byte 15 of 15; the printer acknowledged 15 of the 15 bytes sent, " +
                         "which may print)\n");
  }
  const std::string big = file("big.bin", pattern(8 << 20));
  LoopbackListener printer({.receiveBuffer = 4096});
  ScriptRun run(
      {QUILLMNU_TEST_BINARY, {"-d", printer.setting(), "-t", "20000", "-p", big}, {}, false});
  ASSERT_TRUE(printer.accept());
  ASSERT_EQ(printer.read(1000).size(), 1000u);  // then it takes no more
  run.signal(SIGINT);
  const ScriptOutcome r = run.finish();
  EXPECT_TRUE(r.killedBy(SIGINT)) << r.err;
  EXPECT_TRUE(r.err.starts_with("quillmnu: " + printer.setting() + ": stopped by SIGINT (" + big +
                                ", byte "))
      << r.err;
  // Reading on, the printer gets what it had acknowledged and then the reset: the bytes the
  // system held beyond them were dropped.
  const Acknowledged said = acknowledgedIn(r.err);
  EXPECT_TRUE(r.err.ends_with(
      " of 8388608; the printer acknowledged " + std::to_string(said.acknowledged) + " of the " +
      std::to_string(said.sent) + " bytes sent, which may print; the rest were dropped)\n"))
      << r.err;
  const std::size_t got = 1000 + printer.read(std::string::npos, 300).size();
  EXPECT_GE(got, said.acknowledged);
  EXPECT_LT(got, said.sent) << "the bytes the system held were sent on";
}

// A print given up at its time-out leaves nothing to print later: a printer that stalls for
// longer and then reads on gets what it had acknowledged, never the rest. Waited for past the
// stall, as the bytes would have flowed then.
TEST_F(PrintTest, APrintThatTimesOutOnANetworkPrinterIsNotPrintedLater) {
  const std::string big = file("big.bin", pattern(8 << 20));
  FaultyPrinter printer({.stallAfter = 1000, .stallMs = 2000, .receiveBuffer = 4096});
  const ScriptOutcome r =
      ScriptRun(
          {QUILLMNU_TEST_BINARY, {"-d", printer.setting(), "-t", "500", "-p", big}, {}, false})
          .finish();
  EXPECT_EQ(r.status(), 1) << r.err;
  EXPECT_TRUE(
      r.err.starts_with("quillmnu: " + printer.setting() +
                        ": Device timeout: the printer did not take a byte within 500 ms ("))
      << r.err;
  const Acknowledged said = acknowledgedIn(r.err);
  ASSERT_TRUE(printer.waitForJobs(1, 10000));
  EXPECT_EQ(printer.resets(), 1);
  EXPECT_GE(printer.jobs()[0].size(), said.acknowledged);
  EXPECT_LT(printer.jobs()[0].size(), said.sent) << "the bytes the system held were sent on";
}

// The connections to the loopback port that are being made (SYN_SENT in /proc/net/tcp).
int connectionsBeingMade(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const std::size_t colon = remote.find(':');
    if (state == "02" && colon != std::string::npos &&
        std::stoi(remote.substr(colon + 1), nullptr, 16) == port) {
      ++count;
    }
  }
  return count;
}

// A network printer whose connection is never made (its queue of connections is full, so the
// system drops our request to connect) holds a print up no longer than a Ctrl-C: the program
// ends by it at once, not at the time-out.
TEST_F(PrintTest, AStopWhileTheConnectionIsBeingMadeEndsTheProgramAtOnce) {
  const std::string small = file("small.txt", "a short report\n");
  LoopbackListener printer({.backlog = 0});
  // Connections of the test's own fill the queue, which nobody takes from.
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(printer.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 200) == 0) break;  // this one is left waiting: the queue is full
  }
  const int waiting = connectionsBeingMade(printer.port());
  ScriptRun run(
      {QUILLMNU_TEST_BINARY, {"-d", printer.setting(), "-t", "20000", "-p", small}, {}, false});
  ASSERT_TRUE(waitUntil([&] { return connectionsBeingMade(printer.port()) > waiting; }))
      << "the program never asked for the connection";
  const auto sent = std::chrono::steady_clock::now();
  run.signal(SIGINT);
  const ScriptOutcome r = run.finish(25000);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1500ms);
  EXPECT_TRUE(r.killedBy(SIGINT)) << r.err;
  EXPECT_TRUE(r.err.starts_with("quillmnu: " + printer.setting() + ": stopped by SIGINT")) << r.err;
  for (int fd : fillers) ::close(fd);
}

class CupsPrintTest : public PrintTest {
 protected:
  void SetUp() override {
    if (!server.ok()) {
      if (server.missing()) GTEST_SKIP() << server.why();
      FAIL() << server.why();
    }
    ASSERT_TRUE(server.addRawQueue("epson", printer.deviceUri())) << server.lastOutput();
  }
  CupsServer server;
  RawPrinter printer;
};

TEST_F(CupsPrintTest, OneJobHoldsTheSetupAndTheFile) {
  const std::string report = file("report.txt", pattern(300000));
  ScriptRun run({QUILLMNU_TEST_BINARY,
                 {"-d", "cups:epson", "-t", "10000", "-s", "10", "-p", report, "-s", "2"},
                 server.environment(),
                 false});
  const ScriptOutcome r = run.finish(20000);
  EXPECT_TRUE(r.exited(0)) << r.err << server.errorLog();
  ASSERT_TRUE(printer.waitForJobs(1));
  ASSERT_EQ(printer.jobs().size(), 1u);
  EXPECT_TRUE(printer.jobs()[0] == entry(10) + readFile(report) + entry(2));
  const std::vector<CupsJob> jobs = server.jobs("epson");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, JobState::kCompleted);
  EXPECT_EQ(jobs[0].name, "quillmnu: report.txt");
}

// A printer at work on the job keeps the program waiting past the time-out, the status line
// saying so in the server's words; a Ctrl-C then cancels the job.
TEST_F(CupsPrintTest, APrinterAtWorkIsWaitedForWithTheServersWordsUntilACtrlC) {
  ASSERT_TRUE(server.addRawQueue("slow", CupsServer::slowDeviceUri(60))) << server.lastOutput();
  const std::string report = file("report.txt", pattern(1000));
  PtyOptions o;
  o.binary = QUILLMNU_TEST_BINARY;
  o.arguments = {"-d", "cups:slow", "-t", "1000", "-p", report};
  o.environment = server.environment();
  o.stdinFromDevNull = true;
  PtyProgram program(o);
  EXPECT_TRUE(program.waitUntil(
      [](const VtermScreen& s) {
        return shows(s, "report.txt: 1000 B sent, waiting for the printer: printing slowly");
      },
      8000))
      << program.screenText();
  // Past the time-out: a printer at work is no stall.
  EXPECT_FALSE(program.waitExit(1500)) << program.screenText();
  program.signal(SIGINT);
  const std::optional<int> status = program.waitExit(10000);
  ASSERT_TRUE(status) << program.screenText();
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << program.screenText();
  EXPECT_TRUE(shows(program.screen(), "quillmnu: cups:slow: stopped by SIGINT ("))
      << program.screenText();
  EXPECT_FALSE(shows(program.screen(), "waiting for the printer")) << program.screenText();
  const std::vector<CupsJob> jobs = server.jobs("slow");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(server.waitJobEnded(jobs[0].id), JobState::kCanceled);
}

// In a stopped queue the job waits; a Ctrl-C cancels it, and nothing ever prints.
TEST_F(CupsPrintTest, AStopWhileTheJobWaitsCancelsIt) {
  ASSERT_TRUE(server.disable("epson")) << server.lastOutput();
  const std::string report = file("report.txt", pattern(100000));
  ScriptRun run({QUILLMNU_TEST_BINARY,
                 {"-d", "cups:epson", "-t", "3000", "-s", "10", "-p", report},
                 server.environment(),
                 false});
  std::vector<CupsJob> jobs;
  waitUntil([&] { return !(jobs = server.jobs("epson")).empty(); }, 5000, 10);
  ASSERT_EQ(jobs.size(), 1u) << server.errorLog();
  run.signal(SIGINT);
  const ScriptOutcome r = run.finish(15000);
  EXPECT_TRUE(r.killedBy(SIGINT)) << r.waitStatus << ": " << r.err;
  EXPECT_NE(r.err.find("quillmnu: cups:epson: stopped by SIGINT ("), std::string::npos) << r.err;
  EXPECT_EQ(server.waitJobEnded(jobs[0].id), JobState::kCanceled);
  ASSERT_TRUE(server.enable("epson"));
  EXPECT_FALSE(printer.waitForJobs(1, 500)) << "the cancelled job printed";
}

}  // namespace
}  // namespace quill
