// What each ESC/P command and control code does to the printer, given its parameters. How long a
// command is, and reading it from bytes cut anywhere, is the reader's (interpreter.cc): it hands
// over each command whole and is told here what, if anything, follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "escp/page_builder.h"

namespace quill::escp {

// The most parameter bytes a command runs with, the body of an ESC ( command included.
inline constexpr std::size_t kMaxParameters = 8;

// The pitches ESC . 2 (TIFF mode) prints its rows in, in page units.
struct RasterMode {
  int columnPitch = 0;
  int rowPitch = 0;
};

// What the reader takes after a command has run.
struct Next {
  enum class Kind : std::uint8_t {
    Done,            // nothing: the command is complete
    Parameters,      // `count` more parameter bytes; then the command runs again with them all
    Image,           // `count` bytes of data for the bit image begun
    Data,            // `count` bytes to pass over
    List,            // values until NUL or one not above the last, at most `count`: endList()
    UserCharacters,  // ESC &: `count` characters, each a header and its columns
    Raster,          // ESC . 0: `count` bytes of raster rows for the raster begun
    RasterRuns,      // ESC . 1: run-length rows that decode to `count` bytes
    Tiff,            // ESC . 2: TIFF mode's commands until its #EXIT (see RasterMode)
    Extended,        // the body of ESC (: `count` bytes, for runExtended()
  };
  Kind kind = Kind::Done;
  std::uint64_t count = 0;
  bool skipped = false;  // the command's effect is not modelled: it is counted as skipped
  RasterMode tiff{};     // Tiff: the pitches of its rows
};

// How many parameter bytes follow ESC and the letter; -1 for a letter no printer of the family
// knows.
int parameterCount(std::uint8_t letter);

// Runs ESC letter with its parameters.
Next runCommand(PageBuilder& out, std::uint8_t letter, std::span<const std::uint8_t> params);
// Runs ESC ( letter with its body.
Next runExtended(PageBuilder& out, std::uint8_t letter, std::span<const std::uint8_t> body);
// The values of ESC D or ESC B (or ESC b), read to their end.
void endList(PageBuilder& out, std::uint8_t letter, std::span<const std::uint8_t> values);
// A control code of the text, ESC aside.
void runControl(PageBuilder& out, std::uint8_t code);

}  // namespace quill::escp
