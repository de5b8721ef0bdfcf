// How far the job a printer is printing has got, kept in the spool folder as it prints, so that
// a server that stops without ending the job (a crash, SIGKILL, the machine's power) can say at
// its next start how many bytes had reached the printer. One small file for each printer
// ("p00001.progress"), its one record overwritten in place: a write of a few bytes to the page
// cache at the job's first bytes, at each 64 KiB and at its end.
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

// One job's record. Opened at the first record(), so that a run that sends nothing (PAPPL
// starting a job twice) leaves the record of the run that printed.
class JobLedger {
 public:
  JobLedger(int printerId, int jobId) : printerId_(printerId), jobId_(jobId) {}
  ~JobLedger();
  JobLedger(const JobLedger&) = delete;
  JobLedger& operator=(const JobLedger&) = delete;

  // The bytes the printer has taken so far; written the first time, once another 64 KiB have
  // been taken, and always when `last`.
  void record(std::uint64_t taken, bool last = false);

 private:
  int printerId_;
  int jobId_;
  int fd_ = -1;
  bool opened_ = false;
  std::uint64_t written_ = 0;
};

// The bytes the ledger in `folder` holds for this printer's job, or nothing when it holds none
// for that job.
std::optional<std::uint64_t> ledgerTaken(const std::string& folder, int printerId, int jobId);

}  // namespace quill::printer_app
