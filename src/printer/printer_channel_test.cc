/*
 * A PrinterChannel is driven over a fake port that records its calls, counts its writes and keeps
 * the bytes it took, and that can be set to fail an opening, a given write or the end of a
 * command. The tests compare the failure thrown, the channel's state and the port's record. Writes
 * are not in the list of calls, so the list after a line shows the opening alone. Positions of
 * failures count from 0: failWrite(1) lets one byte through and breaks the second.
 */
#include "printer/printer_channel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "support/failure_of.h"
#include "support/fake_printer_port.h"

namespace quill {
namespace {

using testing::FakePrinterPort;
using Bytes = std::vector<std::uint8_t>;

// The calls of a local device's successful opening, in the order open() makes them: raw mode is
// set only after the device is known to be a character device.
const std::vector<std::string> kFullOpening = {"open LPT1", "isCharacterDevice", "setRawMode",
                                               "isNetworkRedirected", "hasParallelPort"};

using testing::failureOf;

TEST(PrinterChannel, OpensOnTheFirstByteWithItsStepsInOrder) {
  FakePrinterPort port;
  PrinterChannel channel(port);
  EXPECT_EQ(channel.state(), PrinterChannel::State::Closed);
  channel.sendLine(Bytes{0x1B, 0x40});
  EXPECT_EQ(port.calls, kFullOpening);
  EXPECT_EQ(channel.state(), PrinterChannel::State::Open);
  EXPECT_EQ(port.delivered, (Bytes{0x1B, 0x40, 0x0D, 0x0A}));
}

TEST(PrinterChannel, NetworkPrinterNeedsNoParallelPort) {
  FakePrinterPort port;
  port.networkRedirected = true;
  port.parallelPort = false;
  PrinterChannel channel(port);
  channel.sendLine(Bytes{0x0C});
  // A redirected device is not asked for a parallel port, because open() stops at the first half
  // of its condition; so the expected list is the full opening less its last call.
  EXPECT_EQ(port.calls, std::vector<std::string>(kFullOpening.begin(), kFullOpening.end() - 1));
  EXPECT_TRUE(channel.isOpen());
}

// Bytes the printer takes as control codes reach it as they are, and the line end follows
// even a line that already ends in LF or zero.
TEST(PrinterChannel, PassesEveryByteUnchangedAndAddsOneLineEnd) {
  FakePrinterPort port;
  PrinterChannel channel(port);
  channel.sendLine(Bytes{0x09, 0x00, 0x1B, 0x0A});
  channel.sendLine(Bytes{0x1B, 0x57, 0x00});
  // The first line's own LF does not count as its end: 4 bytes and CR LF, then 3 bytes and CR LF,
  // make 11 bytes and 11 writes.
  EXPECT_EQ(port.delivered,
            (Bytes{0x09, 0x00, 0x1B, 0x0A, 0x0D, 0x0A, 0x1B, 0x57, 0x00, 0x0D, 0x0A}));
  EXPECT_EQ(port.writes, port.delivered.size()) << "one write per byte";
}

struct OpeningFault {
  const char* name;
  void (*breakDevice)(FakePrinterPort&);
  std::vector<std::string> calls;  // of one failed attempt
};

TEST(PrinterChannel, FailedOpeningStaysClosedAndIsRetriedWhole) {
  const OpeningFault faults[] = {
      {"open refused", [](FakePrinterPort& p) { p.refuseOpen = true; }, {"open refused"}},
      {"not a character device",
       [](FakePrinterPort& p) { p.characterDevice = false; },
       {"open LPT1", "isCharacterDevice", "close"}},
      {"no parallel port",
       [](FakePrinterPort& p) { p.parallelPort = false; },
       {"open LPT1", "isCharacterDevice", "setRawMode", "isNetworkRedirected", "hasParallelPort",
        "close"}},
  };
  for (const OpeningFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    FakePrinterPort port;
    fault.breakDevice(port);
    PrinterChannel channel(port);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(failureOf([&] {
                  channel.sendLine(Bytes{0x1B, 0x40});
                }),
                (Failure{68, "Device unavailable"}));
      EXPECT_EQ(channel.state(), PrinterChannel::State::Closed);
    }
    // Two attempts must log the same calls twice over, which shows that the second repeats the
    // opening from the start and that a handle once opened is closed each time; a refused open
    // gives no handle and so no close.
    std::vector<std::string> twice = fault.calls;
    twice.insert(twice.end(), fault.calls.begin(), fault.calls.end());
    EXPECT_EQ(port.calls, twice);
    EXPECT_EQ(port.writes, 0u);

    // The channel keeps a reference to this object, so assigning a fresh port mends the device
    // under it and empties its record.
    port = FakePrinterPort{};
    channel.sendLine(Bytes{0x0A});
    EXPECT_EQ(port.calls, kFullOpening) << "the next attempt starts again at the first step";
    EXPECT_EQ(port.delivered, (Bytes{0x0A, 0x0D, 0x0A}));
  }
}

struct Report {
  WriteResult result;
  Failure failure;
};

// Each report the device can give, alone and together with others, and the one that counts.
TEST(PrinterChannel, DeviceReportsBecomeFailuresInTheirOrder) {
  using R = WriteResult;
  // The first ten rows give one condition at most; the rest combine several, and the earliest test
  // in failureForConditions wins: paper out, write fault and not ready together give 27, out of
  // paper. Device errors with 0 or kOtherError match no test and end as 57.
  const Report reports[] = {
      {R::refused(), {68, "Device unavailable"}},
      {R::deviceError(kSharingViolation), {70, "Permission denied"}},
      {R::deviceError(kLockViolation), {70, "Permission denied"}},
      {R::deviceError(kWriteProtected), {70, "Permission denied"}},
      {R::deviceError(kUnitNotRecognised), {68, "Device unavailable"}},
      {R::deviceError(kPaperOut), {27, "Out of paper"}},
      {R::deviceError(kWriteFault), {25, "Device fault"}},
      {R::deviceError(kNotReady), {24, "Device timeout"}},
      {R::deviceError(kOtherError), {57, "Device I/O error"}},
      {R::deviceError(0), {57, "Device I/O error"}},
      {R::deviceError(kLockViolation | kUnitNotRecognised | kPaperOut), {70, "Permission denied"}},
      {R::deviceError(kSharingViolation | kNotReady), {70, "Permission denied"}},
      {R::deviceError(kUnitNotRecognised | kPaperOut | kWriteFault), {68, "Device unavailable"}},
      {R::deviceError(kPaperOut | kWriteFault | kNotReady), {27, "Out of paper"}},
      {R::deviceError(kWriteFault | kNotReady | kOtherError), {25, "Device fault"}},
      {R::deviceError(kNotReady | kOtherError), {24, "Device timeout"}},
  };
  for (const Report& report : reports) {
    SCOPED_TRACE(std::string(report.failure.message) + " from " +
                 std::to_string(report.result.fault.conditions));
    FakePrinterPort port;
    PrinterChannel channel(port);
    port.failWrite(1, report.result);
    EXPECT_EQ(failureOf([&] { channel.sendLine(Bytes{0x1B, 0x45}); }), report.failure);
    EXPECT_EQ(port.delivered, Bytes{0x1B}) << "the line end of a broken line is not sent";
    EXPECT_EQ(channel.state(), PrinterChannel::State::Open);
  }
}

TEST(PrinterChannel, AFailedByteKeepsTheHandleForTheNextLine) {
  FakePrinterPort port;
  PrinterChannel channel(port);
  // The form feed itself fails, so the first line delivers nothing, not even its CR LF; the two
  // later lines deliver three bytes each over the same handle.
  port.failWrite(0, WriteResult::deviceError(kNotReady));
  EXPECT_EQ(failureOf([&] { channel.sendLine(Bytes{0x0C}); }), (Failure{24, "Device timeout"}));
  channel.sendLine(Bytes{0x0C});
  channel.sendLine(Bytes{0x0A});
  EXPECT_EQ(port.opens, 1);
  EXPECT_EQ(port.closes, 0);
  EXPECT_EQ(port.delivered, (Bytes{0x0C, 0x0D, 0x0A, 0x0A, 0x0D, 0x0A}));
}

// A destination that is gone (a printer unplugged) or that takes one job per command reports its
// handle spent: the failure, if any, still counts, and the next byte opens the destination again.
TEST(PrinterChannel, ASpentHandleIsClosedAndTheNextByteOpensAgain) {
  FakePrinterPort port;
  PrinterChannel channel(port);
  // 0x1B gets through and 0x40 fails on a spent handle. The channel does not send 0x40 again:
  // after the reopening the port receives only the new line, 0C 0D 0A.
  port.failWrite(1, WriteResult::deviceError(kUnitNotRecognised).spend());
  EXPECT_EQ(failureOf([&] {
              channel.sendLine(Bytes{0x1B, 0x40});
            }),
            (Failure{68, "Device unavailable"}));
  EXPECT_EQ(channel.state(), PrinterChannel::State::Closed);
  EXPECT_EQ(port.closes, 1);
  channel.sendLine(Bytes{0x0C});
  EXPECT_EQ(port.opens, 2);
  EXPECT_EQ(port.delivered, (Bytes{0x1B, 0x0C, 0x0D, 0x0A}));
}

TEST(PrinterChannel, TheEndOfACommandIsToldToThePortAndCanFailIt) {
  FakePrinterPort unused;
  PrinterChannel idle(unused);
  idle.endCommand();
  EXPECT_EQ(unused.commandEnds, 0u) << "a closed channel has no command to end";

  FakePrinterPort port;
  // The first end of a command is accepted but spent, so it closes without a failure; the second,
  // position 1, fails and is spent as well. Each line before them had to open the port, hence two
  // opens and two closes.
  port.endResult = WriteResult::accepted().spend();
  port.failEndCommand(1, WriteResult::deviceError(kPaperOut).spend());
  PrinterChannel channel(port);
  channel.sendLine(Bytes{0x0C});
  channel.endCommand();
  EXPECT_EQ(channel.state(), PrinterChannel::State::Closed) << "one connection per command";
  channel.sendLine(Bytes{0x0A});
  EXPECT_EQ(failureOf([&] { channel.endCommand(); }), (Failure{27, "Out of paper"}));
  EXPECT_EQ(channel.state(), PrinterChannel::State::Closed);
  EXPECT_EQ(port.opens, 2);
  EXPECT_EQ(port.closes, 2);

  // With no end result set, the fake's handle is not spent, and the second line goes out over the
  // first opening.
  FakePrinterPort device;
  PrinterChannel kept(device);
  kept.sendLine(Bytes{0x0C});
  kept.endCommand();
  kept.sendLine(Bytes{0x0C});
  kept.endCommand();
  EXPECT_EQ(device.commandEnds, 2u);
  EXPECT_EQ(device.opens, 1) << "a device stays open from command to command";
  EXPECT_TRUE(kept.isOpen());
}

// A destination that refuses the opening or a byte may say why: a queue that forbids the user,
// a name that could not be looked up in time. Its account travels whole with the failure its
// conditions stand for, the words and the error number unchanged.
TEST(PrinterChannel, ARefusalTravelsWholeWithTheFailureItStandsFor) {
  const std::pair<unsigned, Failure> cases[] = {
      {0, {68, "Device unavailable"}},
      {kWriteProtected, {70, "Permission denied"}},
      {kNotReady, {24, "Device timeout"}},
      {kOtherError, {57, "Device I/O error"}},
  };
  for (const auto& [conditions, failure] : cases) {
    SCOPED_TRACE(conditions);
    const PrinterFault fault{conditions, EACCES, "the words", FaultCause::QueueStopped};
    FakePrinterPort refusing;
    refusing.refuseOpen = true;
    refusing.openFault = fault;
    PrinterChannel closed(refusing);
    // Caught as PrinterFailure, since a plain Failure would lose the port's account.
    const PrinterFailure atOpen = failureOf<PrinterFailure>([&] { closed.sendLine(Bytes{0x0C}); });
    EXPECT_EQ(atOpen, failure);
    EXPECT_EQ(atOpen.fault.error, EACCES);
    EXPECT_EQ(atOpen.fault.reason, "the words");
    EXPECT_EQ(atOpen.fault.cause, FaultCause::QueueStopped);
    EXPECT_EQ(closed.state(), PrinterChannel::State::Closed);

    FakePrinterPort failing;
    // Position 1 is the CR after the form feed, so the line end can fail like any other byte.
    // Conditions 0 needs a refused result, because a device error with 0 would become 57.
    failing.failWrite(1,
                      conditions ? WriteResult::deviceError(fault) : WriteResult::refused(fault));
    PrinterChannel open(failing);
    const PrinterFailure atByte = failureOf<PrinterFailure>([&] { open.sendLine(Bytes{0x0C}); });
    EXPECT_EQ(atByte, failure);
    EXPECT_EQ(atByte.fault.error, EACCES);
    EXPECT_EQ(atByte.fault.reason, "the words");
  }
}

TEST(PrinterChannel, CloseSendsNothingAndAnUnusedChannelIsLeftAlone) {
  FakePrinterPort unused;
  PrinterChannel idle(unused);
  idle.close();
  EXPECT_TRUE(unused.calls.empty());

  FakePrinterPort port;
  PrinterChannel channel(port);
  channel.sendLine(Bytes{0x1B, 0x40});
  const std::size_t writes = port.writes;
  channel.close();
  // The second close finds no handle and must not reach the port.
  channel.close();
  EXPECT_EQ(port.closes, 1);
  EXPECT_EQ(port.writes, writes) << "close wrote to the printer";
  EXPECT_EQ(channel.state(), PrinterChannel::State::Closed);
}

// A block goes out unchanged, with no line end; a failure inside it says how many bytes got
// through, and a spent handle is closed so that the next block opens the device again.
TEST(PrinterChannel, ABlockGoesOutAsItIsAndAFailureSaysHowFarItGot) {
  FakePrinterPort port;
  PrinterChannel channel(port);
  std::uint64_t taken = 0;
  channel.sendBlock(Bytes{0x41, 0x0A, 0x00, 0x42}, taken);
  EXPECT_EQ(taken, 4u);
  EXPECT_EQ(port.calls, kFullOpening);
  EXPECT_EQ(port.delivered, (Bytes{0x41, 0x0A, 0x00, 0x42}));

  // Counted from here, two more bytes get through and the third fails, so taken goes from 4 to 6:
  // sendBlock adds to the caller's count and does not reset it.
  port.failWriteFromNow(2, WriteResult::deviceError(kPaperOut).spend());
  EXPECT_EQ(failureOf([&] { channel.sendBlock(Bytes{1, 2, 3, 4, 5}, taken); }), kOutOfPaper);
  EXPECT_EQ(taken, 6u);
  EXPECT_EQ(port.delivered, (Bytes{0x41, 0x0A, 0x00, 0x42, 1, 2}));
  EXPECT_FALSE(channel.isOpen());

  channel.sendBlock(Bytes{}, taken);
  EXPECT_FALSE(channel.isOpen()) << "an empty block opened the device";
  // One more byte brings taken to 7, and the second opening shows that the spent handle was
  // dropped.
  channel.sendBlock(Bytes{9}, taken);
  EXPECT_EQ(port.opens, 2);
  EXPECT_EQ(taken, 7u);
}

}  // namespace
}  // namespace quill
