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

 private:
  std::string path_;
};

}  // namespace quill::testing
