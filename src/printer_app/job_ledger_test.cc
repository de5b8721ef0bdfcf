#include "printer_app/job_ledger.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/scratch_dir.h"

namespace quill::printer_app {
namespace {

// The record follows the job in steps of 64 KiB and at its end; it is the job's own, so that
// a later job of the printer (or one made again, numbered from 1 again) never reads another's.
TEST(JobLedger, KeepsTheLastStepAndTheEndOfItsOwnJob) {
  testing::ScratchDir dir;
  setLedgerFolder(dir.path());
  {
    JobLedger ledger(3, 42);
    EXPECT_EQ(ledgerTaken(dir.path(), 3, 42), std::nullopt);  // nothing sent yet
    ledger.record(100);
    EXPECT_EQ(ledgerTaken(dir.path(), 3, 42), 100u);
    ledger.record(60000);  // within the first step: not written
    EXPECT_EQ(ledgerTaken(dir.path(), 3, 42), 100u);
    ledger.record(70000);
    EXPECT_EQ(ledgerTaken(dir.path(), 3, 42), 70000u);
    ledger.record(1234567, true);
    EXPECT_EQ(ledgerTaken(dir.path(), 3, 42), 1234567u);
    EXPECT_EQ(ledgerTaken(dir.path(), 3, 41), std::nullopt);
    EXPECT_EQ(ledgerTaken(dir.path(), 4, 42), std::nullopt);
  }
  JobLedger next(3, 43);
  next.record(5);  // a shorter record replaces a longer one whole
  EXPECT_EQ(ledgerTaken(dir.path(), 3, 43), 5u);
  EXPECT_EQ(ledgerTaken(dir.path(), 3, 42), std::nullopt);
  EXPECT_EQ(testing::readFile(ledgerFile(dir.path(), 3)).size(), 48u);
  setLedgerFolder("");
}

}  // namespace
}  // namespace quill::printer_app
