// The start and end services on Linux: a fixed DOS version, the standard handles checked against
// the terminal, the terminal's signal keys as the break setting, and pauses that keep the screen.
#pragma once

#include "platform/dos.h"

namespace quill {

class LinuxTerminal;

class LinuxDos : public Dos {
 public:
  explicit LinuxDos(LinuxTerminal& terminal) : terminal_(terminal) {}

  // Reports 3.30, so every step meant for DOS 3.0 and later applies.
  DosVersion version() override { return {3, 30}; }
  bool standardInputIsConsole() override;
  bool standardOutputIsConsole() override;
  bool breakChecking() override;
  void setBreakChecking(bool on) override;
  void writeStandardOutput(std::string_view text) override;
  void pause(int milliseconds) override;

 private:
  LinuxTerminal& terminal_;
};

}  // namespace quill
