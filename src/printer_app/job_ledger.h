// How far the job a printer is printing has got, kept in the spool folder as it prints, so that
// a server that stops without ending the job (a crash, SIGKILL, the machine's power) can say at
// its next start what is known of how many bytes had reached the printer. One small file for
// each printer ("p00001.progress"), its one record overwritten in place: a write of a few bytes
// to the page cache at the job's first bytes, at each 64 KiB and at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quill::printer_app {

// The folder the ledgers are kept in (the spool), set once at the server's start; none is kept
// while it is unset.
void setLedgerFolder(std::string folder);

// The file of a printer's ledger in `folder`.
std::string ledgerFile(const std::string& folder, int printerId);

// One job's record: the bytes its device is known to have taken (at least), and those it may
// have been given (at most). Opened at the first offer() or record(), so that a run that sends
// nothing (PAPPL starting a job twice) leaves the record of the run that printed.
class JobLedger {
 public:
  JobLedger(int printerId, int jobId) : printerId_(printerId), jobId_(jobId) {}
  ~JobLedger();
  JobLedger(const JobLedger&) = delete;
  JobLedger& operator=(const JobLedger&) = delete;

  // Before a write that takes the job up to `upTo` bytes: the most it may have been given is
  // kept, rounded beyond to the next 64 KiB, whenever `upTo` reaches what is on record.
  void offer(std::uint64_t upTo);
  // The bytes the device has taken so far; written the first time, once another 64 KiB have
  // been taken, and always when `last` (all of the job written, the two figures then one).
  void record(std::uint64_t taken, bool last = false);
  // Why the record cannot be kept (its file not opened or not written), for the job's log: once,
  // empty otherwise.
  std::string takeFailure();

 private:
  void write();

  int printerId_;
  int jobId_;
  int fd_ = -1;
  bool opened_ = false;
  bool recorded_ = false;  // record() has written
  bool failed_ = false;
  std::string failure_;
  std::uint64_t taken_ = 0;    // as written
  std::uint64_t offered_ = 0;  // as written
};

// A ledger's record of a job: `offered` is missing in a record written before it was kept.
struct LedgerRecord {
  std::uint64_t taken = 0;
  std::optional<std::uint64_t> offered;
  bool operator==(const LedgerRecord&) const = default;
};

// The record the ledger in `folder` holds for this printer's job, or nothing when it holds none
// for that job.
std::optional<LedgerRecord> ledgerRecord(const std::string& folder, int printerId, int jobId);

// A job's message once a stop of the server has left it unfinished, saying what `record` tells
// of how many bytes had reached the printer.
std::string stoppedWhilePrinting(const std::optional<LedgerRecord>& record);

}  // namespace quill::printer_app
