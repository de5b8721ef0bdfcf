#include "terminal/dos_linux.h"

#include <errno.h>
#include <unistd.h>

#include "terminal/terminal_linux.h"

namespace quill {

bool LinuxDos::standardInputIsConsole() { return isatty(STDIN_FILENO) == 1; }

bool LinuxDos::standardOutputIsConsole() { return isatty(STDOUT_FILENO) == 1; }

bool LinuxDos::breakChecking() { return terminal_.signalKeysFound(); }

void LinuxDos::setBreakChecking(bool on) { terminal_.setSignalKeys(on); }

void LinuxDos::writeStandardOutput(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A closed or full standard output loses the report; the program still ends as it should.
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void LinuxDos::pause(int milliseconds) { terminal_.pause(milliseconds); }

}  // namespace quill
