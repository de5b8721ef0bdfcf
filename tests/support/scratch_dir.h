// A private folder for one test's files: made fresh under TMPDIR (or /tmp) with a unique name, so
// that runs as different users and runs side by side never meet, and removed with everything in
// it when the test has passed. A failed test's folder stays for a look; its path is in the log.
#pragma once

#include <string>

namespace quill::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a file in the folder, which is not created.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Opens the folder to every user and copies the program there, executable by all: a test
  // that runs it as another user cannot count on that user reaching the build's folder (a clone
  // in a private temporary folder). The copy's path; empty, with a failure, when it cannot be.
  std::string programForEveryone(const std::string& program) const;

 private:
  std::string path_;
};

}  // namespace quill::testing
