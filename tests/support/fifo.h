// A FIFO in a scratch folder of its own that the test reads, as a print spooler's input might
// be: opened for reading only when the test says, so that a writer can meet none.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/scratch_dir.h"

namespace quill::testing {

class Fifo {
 public:
  Fifo() : path_(scratch_.file("fifo")) { EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0); }
  ~Fifo() { leave(); }
  const std::string& path() const { return path_; }
  void listen() { reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  void leave() {
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
  }
  std::string read() {
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = ::read(reader_, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    return got;
  }

 private:
  ScratchDir scratch_;
  std::string path_;
  int reader_ = -1;
};

}  // namespace quill::testing
