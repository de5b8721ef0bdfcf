// An in-memory machine for the start and end services: a chosen DOS version and standard
// handles, with a log of what the program asked of it.
#pragma once

#include <string>
#include <vector>

#include "platform/dos.h"

namespace quill::testing {

class FakeDos : public Dos {
 public:
  DosVersion dosVersion{3, 30};
  bool inputIsConsole = true;
  bool outputIsConsole = true;
  bool breakSetting = true;

  std::string standardOutput;       // everything written to standard output
  std::vector<int> pauses;          // the length of every pause, in order
  std::vector<bool> breakSettings;  // every setBreakChecking call

  DosVersion version() override { return dosVersion; }
  bool standardInputIsConsole() override { return inputIsConsole; }
  bool standardOutputIsConsole() override { return outputIsConsole; }
  bool breakChecking() override { return breakSetting; }
  void setBreakChecking(bool on) override {
    breakSetting = on;
    breakSettings.push_back(on);
  }
  void writeStandardOutput(std::string_view text) override { standardOutput += text; }
  void pause(int milliseconds) override { pauses.push_back(milliseconds); }
};

}  // namespace quill::testing
