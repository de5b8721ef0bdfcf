#include <cstdio>

int main() {
  std::fputs("quillmnu: not complete yet\n", stderr);
  return 1;
}
