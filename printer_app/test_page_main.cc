// quillmnu-test-page: the printer application's test page (src/printer_app/test_page.h) on
// standard output, for a sheet of the given length in inches (11 when none is given), so that
// scripts/see-it-first draws the README's picture from the very bytes the printers print.
// Built in the build tree only; not installed.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "printer_app/test_page.h"

int main(int argc, char* argv[]) {
  int inches = 11;
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [INCHES]\n", argv[0]);
    return 2;
  }
  if (argc == 2) {
    const std::string_view text = argv[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), inches);
    if (error != std::errc() || end != text.data() + text.size() || inches < 1 || inches > 22) {
      std::fprintf(stderr, "%s: a length of 1 to 22 inches, not '%s'\n", argv[0], argv[1]);
      return 2;
    }
  }
  const quill::printer_app::PaperSize paper{21590, inches * 2540};
  const quill::printer_app::Bytes page = quill::printer_app::testPageBytes(paper);
  for (std::size_t done = 0; done < page.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, page.data() + done, page.size() - done);
    if (n <= 0) {
      std::perror(argv[0]);
      return 1;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}
