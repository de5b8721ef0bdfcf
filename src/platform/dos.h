// The start and end services of the machine: what a DOS program asked of DOS around its run.
#pragma once

#include <string_view>

namespace quill {

struct DosVersion {
  int major = 0;
  int minor = 0;
};

class Dos {
 public:
  virtual ~Dos() = default;

  virtual DosVersion version() = 0;
  // Whether the standard handles are the console (the terminal the program runs in).
  virtual bool standardInputIsConsole() = 0;
  virtual bool standardOutputIsConsole() = 0;
  // The machine's own Ctrl-Break checking.
  virtual bool breakChecking() = 0;
  virtual void setBreakChecking(bool on) = 0;
  // Plain characters to standard output, as a stream; used when it is not the console.
  virtual void writeStandardOutput(std::string_view text) = 0;
  // A pause of fixed length during which no key is read.
  virtual void pause(int milliseconds) = 0;
};

}  // namespace quill
