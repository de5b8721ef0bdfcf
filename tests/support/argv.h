// The null-terminated array of pointers that exec, posix_spawn and getopt take, onto strings the
// caller keeps alive.
#pragma once

#include <string>
#include <vector>

namespace quill::testing {

inline std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace quill::testing
