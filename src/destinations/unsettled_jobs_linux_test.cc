/*
 * Runs the job list against real files in a scratch directory, steering it there through
 * XDG_STATE_HOME and HOME. The list's path is worked out from the environment on every call, so a
 * StateFolder has to be in place before the first call and outlive the last. The tests cover a
 * list's life from first record to removal, several processes recording at once, and the errors
 * returned when the folder cannot be made or named.
 */
#include "destinations/unsettled_jobs_linux.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace quill {
namespace {

using testing::ScratchDir;

// The state folder as the test sets it, put back as found.
class StateFolder {
 public:
  // Both values are saved before either is set, so the destructor restores the environment as
  // found; a null argument unsets the variable.
  StateFolder(const char* xdg, const char* home) {
    save("XDG_STATE_HOME", xdgFound_);
    save("HOME", homeFound_);
    set("XDG_STATE_HOME", xdg);
    set("HOME", home);
  }
  ~StateFolder() {
    set("XDG_STATE_HOME", xdgFound_ ? xdgFound_->c_str() : nullptr);
    set("HOME", homeFound_ ? homeFound_->c_str() : nullptr);
  }

 private:
  static void save(const char* name, std::optional<std::string>& into) {
    if (const char* value = ::getenv(name)) into = value;
  }
  static void set(const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Empty when the variable was unset, which differs from being set to an empty string.
  std::optional<std::string> xdgFound_, homeFound_;
};

// Even ids are held by the printer, so both line forms pass through the file: job 7 is written
// with "7", job 8 with "8+".
UnsettledJob job(int id, const std::string& server = "127.0.0.1:631") {
  return {server, "ipp://localhost/printers/q", id, id % 2 == 0};
}

TEST(UnsettledJobs, AreKeptPerServerForThisUserAloneAndForgottenWhenSettled) {
  ScratchDir scratch;
  const StateFolder state(nullptr, scratch.path().c_str());
  EXPECT_EQ(unsettledJobsPath(), scratch.file(".local/state/quillmnu/unsettled-jobs"));
  EXPECT_TRUE(unsettledJobsOf("127.0.0.1:631").empty()) << "no list yet";
  for (const UnsettledJob& j : {job(7), job(8, "/run/cups/cups.sock"), job(9), job(10)}) {
    EXPECT_EQ(recordUnsettledJob(j), "");
  }
  EXPECT_EQ(unsettledJobsOf("127.0.0.1:631"), (std::vector<UnsettledJob>{job(7), job(9), job(10)}));
  struct stat file {
  }, folder{};
  ASSERT_EQ(::stat(unsettledJobsPath().c_str(), &file), 0);
  ASSERT_EQ(::stat(scratch.file(".local/state/quillmnu").c_str(), &folder), 0);
  // The mode comes from mkostemp's temporary file, which the rename carries into place.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // Given in another order than recorded: entries are matched by their whole line, not their
  // position.
  EXPECT_EQ(forgetUnsettledJobs({job(9), job(7)}), "");
  EXPECT_EQ(unsettledJobsOf("127.0.0.1:631"), std::vector<UnsettledJob>{job(10)});
  EXPECT_EQ(unsettledJobsOf("/run/cups/cups.sock"),
            std::vector<UnsettledJob>{job(8, "/run/cups/cups.sock")});
  EXPECT_EQ(forgetUnsettledJobs({job(10), job(8, "/run/cups/cups.sock")}), "");
  EXPECT_NE(::access(unsettledJobsPath().c_str(), F_OK), 0) << "an empty list leaves no file";

  // Destroyed before the outer guard, so the values are put back in two steps.
  const StateFolder xdg(scratch.file("xdg").c_str(), scratch.path().c_str());
  EXPECT_EQ(unsettledJobsPath(), scratch.file("xdg/quillmnu/unsettled-jobs"));
}

// Runs that fail at the same instant each add their jobs: none is lost, as none reads the list
// while another is between reading and writing it.
TEST(UnsettledJobs, RunsThatRecordAtOnceKeepEveryJob) {
  ScratchDir scratch;
  const StateFolder state(scratch.path().c_str(), nullptr);
  constexpr int kRuns = 8, kJobsEach = 3;
  // A starting signal: reads return 0 only when no write end is left open, so each child must also
  // close its inherited copy.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> runs;
  for (int run = 0; run < kRuns; ++run) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char start;
      if (::read(go[0], &start, 1) != 0) ::_exit(3);  // all start at the pipe's end
      for (int n = 0; n < kJobsEach; ++n) {
        // Ids never overlap: run 0 records 1 to 3, run 7 records 22 to 24. Each call opens the
        // lock file anew, so flock holds the processes apart.
        if (!recordUnsettledJob(job(1 + run * kJobsEach + n)).empty()) ::_exit(1);
      }
      ::_exit(0);
    }
    runs.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : runs) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(unsettledJobsOf("127.0.0.1:631").size(), std::size_t{kRuns * kJobsEach});
}

// A list that cannot be written says why, naming the file or the folder; with no folder named
// at all, that nothing could be recorded.
TEST(UnsettledJobs, AListThatCannotBeWrittenSaysWhy) {
  ScratchDir scratch;
  // mkdir passes over this plain file as EEXIST, then fails on the folder beneath it, which the
  // message names.
  std::ofstream(scratch.file("in-the-way")) << "";
  {
    const StateFolder state(scratch.file("in-the-way").c_str(), nullptr);
    EXPECT_EQ(recordUnsettledJob(job(1)),
              scratch.file("in-the-way/quillmnu") + ": Not a directory");
  }
  if (::geteuid() != 0) {  // root writes into any folder, whatever its mode
    ASSERT_EQ(::mkdir(scratch.file("locked").c_str(), 0500), 0);
    const StateFolder state(scratch.file("locked").c_str(), nullptr);
    EXPECT_EQ(recordUnsettledJob(job(1)), scratch.file("locked/quillmnu") + ": Permission denied");
    ::chmod(scratch.file("locked").c_str(), 0700);
  }
  const StateFolder none(nullptr, nullptr);
  EXPECT_EQ(unsettledJobsPath(), "");
  EXPECT_EQ(recordUnsettledJob(job(1)),
            "neither XDG_STATE_HOME nor HOME names a folder to keep it in");
}

}  // namespace
}  // namespace quill
