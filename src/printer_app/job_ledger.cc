#include "printer_app/job_ledger.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <mutex>

namespace quill::printer_app {
namespace {

constexpr std::uint64_t kStep = 64 * 1024;
// "JOB TAKEN\n", padded with spaces to a fixed size so that a record overwrites the last whole.
constexpr std::size_t kRecordSize = 48;

std::mutex folderLock;
std::string ledgerFolder;

std::string folder() {
  const std::lock_guard<std::mutex> hold(folderLock);
  return ledgerFolder;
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

void JobLedger::record(std::uint64_t taken, bool last) {
  if (opened_ && !last && taken / kStep == written_ / kStep) return;
  if (!opened_) {
    opened_ = true;
    const std::string path = folder();
    if (!path.empty()) {
      fd_ = ::open(ledgerFile(path, printerId_).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    }
  }
  written_ = taken;
  if (fd_ < 0) return;
  char line[kRecordSize];
  const int n =
      std::snprintf(line, sizeof line, "%d %llu", jobId_, static_cast<unsigned long long>(taken));
  for (std::size_t i = static_cast<std::size_t>(n); i < kRecordSize - 1; ++i) line[i] = ' ';
  line[kRecordSize - 1] = '\n';
  // A record not written is a count unknown after a crash; the job prints all the same.
  static_cast<void>(::pwrite(fd_, line, kRecordSize, 0));
}

std::optional<std::uint64_t> ledgerTaken(const std::string& path, int printerId, int jobId) {
  const int fd = ::open(ledgerFile(path, printerId).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char line[kRecordSize];
  const ssize_t got = ::pread(fd, line, sizeof line, 0);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  const char* end = line + got;
  int job = 0;
  std::uint64_t taken = 0;
  const auto id = std::from_chars(line, end, job);
  if (id.ec != std::errc() || job != jobId || id.ptr == end || *id.ptr != ' ') return std::nullopt;
  if (std::from_chars(id.ptr + 1, end, taken).ec != std::errc()) return std::nullopt;
  return taken;
}

}  // namespace quill::printer_app
