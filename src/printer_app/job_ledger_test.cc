#include "printer_app/job_ledger.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/scratch_dir.h"

namespace quill::printer_app {
namespace {

LedgerRecord between(std::uint64_t taken, std::uint64_t offered) { return {taken, offered}; }

// The record follows the job in steps of 64 KiB and at its end, what may have been given to the
// device kept before each write beyond what is on record; it is the job's own, so that a later
// job of the printer (or one made again, numbered from 1 again) never reads another's.
TEST(JobLedger, KeepsTheLastStepAndTheEndOfItsOwnJob) {
  testing::ScratchDir dir;
  setLedgerFolder(dir.path());
  {
    JobLedger ledger(3, 42);
    EXPECT_EQ(ledgerRecord(dir.path(), 3, 42), std::nullopt);  // nothing sent yet
    ledger.offer(100);
    EXPECT_EQ(ledgerRecord(dir.path(), 3, 42), between(0, 65536));
    ledger.record(100);
    EXPECT_EQ(ledgerRecord(dir.path(), 3, 42), between(100, 65536));
    ledger.offer(60000);  // within what is on record: not written
    ledger.record(60000);
    EXPECT_EQ(ledgerRecord(dir.path(), 3, 42), between(100, 65536));
    ledger.offer(65536);  // up to the figure on record is beyond it
    EXPECT_EQ(ledgerRecord(dir.path(), 3, 42), between(100, 131072));
    ledger.record(65536);
    EXPECT_EQ(ledgerRecord(dir.path(), 3, 42), between(65536, 131072));
    ledger.offer(1234567);
    ledger.record(1234567, true);
    EXPECT_EQ(ledgerRecord(dir.path(), 3, 42), between(1234567, 1234567));
    EXPECT_EQ(ledgerRecord(dir.path(), 3, 41), std::nullopt);
    EXPECT_EQ(ledgerRecord(dir.path(), 4, 42), std::nullopt);
    EXPECT_EQ(ledger.takeFailure(), "");
  }
  JobLedger next(3, 43);
  next.offer(5);  // a shorter record replaces a longer one whole
  EXPECT_EQ(ledgerRecord(dir.path(), 3, 43), between(0, 65536));
  EXPECT_EQ(ledgerRecord(dir.path(), 3, 42), std::nullopt);
  EXPECT_EQ(testing::readFile(ledgerFile(dir.path(), 3)).size(), 48u);
  // A record of one figure, as written before the second was kept, is what was taken.
  testing::writeFile(ledgerFile(dir.path(), 5), "7 70000" + std::string(40, ' ') + "\n");
  EXPECT_EQ(ledgerRecord(dir.path(), 5, 7), (LedgerRecord{70000, std::nullopt}));
  setLedgerFolder("");
}

// A ledger that cannot be kept says why, once, for the job's log.
TEST(JobLedger, ALedgerNotKeptSaysWhyOnce) {
  testing::ScratchDir dir;
  setLedgerFolder(dir.path() + "/gone");
  JobLedger ledger(3, 42);
  ledger.offer(100);
  const std::string failure = ledger.takeFailure();
  EXPECT_NE(failure.find("gone/p00003.progress: No such file or directory"), std::string::npos)
      << failure;
  ledger.record(100, true);
  EXPECT_EQ(ledger.takeFailure(), "");
  setLedgerFolder("");
}

// The message says as much as the record knows: the count when the job's writes had ended, a
// bound while one may have been under way, and that it is not known without one.
TEST(JobLedger, TheMessageAfterAStopSaysWhatIsKnown) {
  const std::string start = "The server stopped while printing it; ";
  EXPECT_EQ(stoppedWhilePrinting(between(500, 500)), start + "500 bytes had reached the printer.");
  EXPECT_EQ(stoppedWhilePrinting(between(65536, 131072)),
            start +
                "at most 131072 bytes had reached the printer, and its device had taken at "
                "least 65536.");
  EXPECT_EQ(stoppedWhilePrinting(LedgerRecord{70000, std::nullopt}),
            start +
                "how many bytes had reached the printer is not known, and its device had "
                "taken at least 70000.");
  EXPECT_EQ(stoppedWhilePrinting(std::nullopt),
            start + "how many bytes had reached the printer is not known.");
}

}  // namespace
}  // namespace quill::printer_app
