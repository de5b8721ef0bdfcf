/*
 * Makes a uniquely named folder at construction and removes it at destruction unless the test has
 * failed by then; an empty path_ means that no folder was made.
 */
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quill::testing {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
  pattern += "/quillmnu-test-XXXXXX";
  // mkdtemp overwrites the six X in place, so pattern holds a real path only after it has
  // succeeded.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return;
  }
  path_ = pattern;
}

std::string ScratchDir::programForEveryone(const std::string& program) const {
  namespace fs = std::filesystem;
  std::error_code error;
  const std::string copy = file(fs::path(program).filename().string());
  // mkdtemp makes the folder with mode 0700, which would keep another user from the copy. Each
  // later step runs only while error is clear, so the first failure is the one reported.
  fs::permissions(path_, fs::perms(0755), error);
  if (!error) fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
  if (!error) fs::permissions(copy, fs::perms(0755), error);
  if (error) {
    ADD_FAILURE() << "cannot copy " << program << " for every user: " << error.message();
    return {};
  }
  return copy;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "test files kept in %s\n", path_.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quill::testing
