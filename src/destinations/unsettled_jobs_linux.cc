#include "destinations/unsettled_jobs_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "destinations/waits_posix.h"

namespace quill {
namespace {

constexpr char kFileName[] = "unsettled-jobs";
// A run holds the lock only while it reads and writes the list: another's wait for it is short.
constexpr int kLockWaitMs = 1000;
constexpr int kLockRetryMs = 2;

std::string folder() {
  const char* state = ::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/quillmnu";
  const char* home = ::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/quillmnu";
  return "";
}

std::string failed(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// The folder and those above it that are missing, each for this user alone; why not, if not.
std::string makeFolder(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return failed(part, errno);
    if (slash == std::string::npos) return "";
  }
}

std::string lineOf(const UnsettledJob& job) {
  return std::to_string(job.id) + (job.printerHoldsJob ? "+" : "") + "\t" + job.serverKey + "\t" +
         job.printerUri;
}

std::vector<UnsettledJob> read(const std::string& path) {
  std::vector<UnsettledJob> jobs;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return jobs;
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(fd);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(line.size() + 1, rest.size()));
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first == line.npos ? line.npos : first + 1);
    if (second == line.npos) continue;
    UnsettledJob job;
    job.id = std::atoi(std::string(line.substr(0, first)).c_str());
    job.printerHoldsJob = line.substr(0, first).ends_with('+');
    job.serverKey = line.substr(first + 1, second - first - 1);
    job.printerUri = line.substr(second + 1);
    if (job.id > 0) jobs.push_back(std::move(job));
  }
  return jobs;
}

// The list written whole to a file of its own, synced, then put in the list's place.
std::string write(const std::string& dir, const std::string& path,
                  const std::vector<UnsettledJob>& jobs) {
  if (jobs.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failed(path, errno);
    return "";
  }
  std::string text;
  for (const UnsettledJob& job : jobs) {
    if ((job.serverKey + job.printerUri).find_first_of("\t\n") != std::string::npos) continue;
    text += lineOf(job) + "\n";
  }
  std::string fresh = path + ".XXXXXX";
  const int fd = ::mkostemp(fresh.data(), O_CLOEXEC);
  if (fd < 0) return failed(path, errno);
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(fresh.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(fresh.c_str());
    return failed(path, error);
  }
  // The rename itself lasts once the folder is synced.
  if (const int folderFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return "";
}

// Reads the list, changes it and writes it back, all under the folder's exclusive lock.
std::string update(const std::function<void(std::vector<UnsettledJob>&)>& change) {
  const std::string dir = folder();
  if (dir.empty()) return "neither XDG_STATE_HOME nor HOME names a folder to keep it in";
  if (std::string why = makeFolder(dir); !why.empty()) return why;
  const std::string lockPath = dir + "/" + kFileName + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return failed(lockPath, errno);
  const DeadlineClock::time_point deadline = deadlineIn(kLockWaitMs);
  while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks cannot keep runs apart; the list is kept all the same.
    if (errno != EWOULDBLOCK) break;
    if (msLeft(deadline) == 0 ||
        waitFor(-1, 0, std::min(deadline, deadlineIn(kLockRetryMs))) == Waited::Stop) {
      ::close(lock);
      return lockPath + ": held by another program";
    }
  }
  const std::string path = dir + "/" + kFileName;
  std::vector<UnsettledJob> jobs = read(path);
  change(jobs);
  const std::string why = write(dir, path, jobs);
  ::close(lock);
  return why;
}

}  // namespace

std::string unsettledJobsPath() {
  const std::string dir = folder();
  return dir.empty() ? "" : dir + "/" + kFileName;
}

std::vector<UnsettledJob> unsettledJobsOf(const std::string& serverKey) {
  const std::string path = unsettledJobsPath();
  if (path.empty()) return {};
  // The list is only ever replaced whole, so a read without the lock sees one version of it.
  std::vector<UnsettledJob> jobs = read(path);
  std::erase_if(jobs, [&](const UnsettledJob& job) { return job.serverKey != serverKey; });
  return jobs;
}

std::string recordUnsettledJob(const UnsettledJob& job) {
  return update([&](std::vector<UnsettledJob>& jobs) { jobs.push_back(job); });
}

std::string forgetUnsettledJobs(const std::vector<UnsettledJob>& settled) {
  if (settled.empty()) return "";
  std::unordered_set<std::string> gone;
  for (const UnsettledJob& job : settled) gone.insert(lineOf(job));
  return update([&](std::vector<UnsettledJob>& jobs) {
    std::erase_if(jobs, [&](const UnsettledJob& job) { return gone.contains(lineOf(job)); });
  });
}

}  // namespace quill
