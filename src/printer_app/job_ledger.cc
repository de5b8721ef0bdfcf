#include "printer_app/job_ledger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace quill::printer_app {
namespace {

constexpr std::uint64_t kStep = 64 * 1024;
// "JOB TAKEN OFFERED\n", padded with spaces to a fixed size so that a record overwrites the last
// whole.
constexpr std::size_t kRecordSize = 48;

std::mutex folderLock;
std::string ledgerFolder;

std::string folder() {
  const std::lock_guard<std::mutex> hold(folderLock);
  return ledgerFolder;
}

// Why a ledger cannot be kept: its `file` failed with `error`.
std::string unkept(const std::string& file, int error) {
  return "The job's progress cannot be recorded (" + file + ": " + std::strerror(error) +
         "): were the server to stop while printing it, how far it got would not be known.";
}

}  // namespace

void setLedgerFolder(std::string path) {
  const std::lock_guard<std::mutex> hold(folderLock);
  ledgerFolder = std::move(path);
}

std::string ledgerFile(const std::string& path, int printerId) {
  char name[32];
  std::snprintf(name, sizeof name, "/p%05d.progress", printerId);
  return path + name;
}

JobLedger::~JobLedger() {
  if (fd_ >= 0) ::close(fd_);
}

void JobLedger::offer(std::uint64_t upTo) {
  if (opened_ && upTo < offered_) return;
  // Beyond `upTo`, so that a record written before the job's end never has its two figures one.
  offered_ = (upTo / kStep + 1) * kStep;
  write();
}

void JobLedger::record(std::uint64_t taken, bool last) {
  if (recorded_ && !last && taken / kStep == taken_ / kStep) return;
  recorded_ = true;
  taken_ = taken;
  offered_ = last ? taken : std::max(offered_, taken);
  write();
}

std::string JobLedger::takeFailure() { return std::exchange(failure_, {}); }

void JobLedger::write() {
  if (!opened_) {
    opened_ = true;
    const std::string path = folder();
    if (path.empty()) return;
    const std::string file = ledgerFile(path, printerId_);
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      failed_ = true;
      failure_ = unkept(file, errno);
    }
  }
  if (fd_ < 0) return;
  char line[kRecordSize];
  const int n = std::snprintf(line, sizeof line, "%d %llu %llu", jobId_,
                              static_cast<unsigned long long>(taken_),
                              static_cast<unsigned long long>(offered_));
  for (std::size_t i = static_cast<std::size_t>(n); i < kRecordSize - 1; ++i) line[i] = ' ';
  line[kRecordSize - 1] = '\n';
  // A record not written is a count unknown after a crash; the job prints all the same.
  if (::pwrite(fd_, line, kRecordSize, 0) != static_cast<ssize_t>(kRecordSize) && !failed_) {
    const int error = errno;
    failed_ = true;
    failure_ = unkept(ledgerFile(folder(), printerId_), error);
  }
}

std::optional<LedgerRecord> ledgerRecord(const std::string& path, int printerId, int jobId) {
  const int fd = ::open(ledgerFile(path, printerId).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char line[kRecordSize];
  const ssize_t got = ::pread(fd, line, sizeof line, 0);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  const char* end = line + got;
  int job = 0;
  LedgerRecord record;
  const auto id = std::from_chars(line, end, job);
  if (id.ec != std::errc() || job != jobId || id.ptr == end || *id.ptr != ' ') return std::nullopt;
  const auto taken = std::from_chars(id.ptr + 1, end, record.taken);
  if (taken.ec != std::errc()) return std::nullopt;
  // A record of one figure (written before the second was kept) is padded with spaces.
  std::uint64_t offered = 0;
  if (taken.ptr != end && *taken.ptr == ' ' &&
      std::from_chars(taken.ptr + 1, end, offered).ec == std::errc()) {
    record.offered = std::max(offered, record.taken);
  }
  return record;
}

std::string stoppedWhilePrinting(const std::optional<LedgerRecord>& record) {
  std::string message = "The server stopped while printing it; ";
  if (record && record->offered == record->taken) {
    return message + std::to_string(record->taken) + " bytes had reached the printer.";
  }
  if (record && record->offered) {
    message += "at most " + std::to_string(*record->offered) + " bytes had reached the printer";
  } else {
    message += "how many bytes had reached the printer is not known";
  }
  if (record) message += ", and its device had taken at least " + std::to_string(record->taken);
  return message + ".";
}

}  // namespace quill::printer_app
