// A whole file read into a string, and written from one: what the tests compare with what the
// program or the printer left behind.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace quill::testing {

// Every byte of the file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the file hold exactly these bytes.
inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace quill::testing
