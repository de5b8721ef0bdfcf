// A pty pair standing for a serial printer: the program writes to path() as to the device, the
// test reads what arrived from the master side and looks at the line's modes. Its own end of the
// slave stays open, so the device is never hung up by the program closing it.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace quill::testing {

class PtyPrinter {
 public:
  // Raw: bytes arrive exactly as written. AsMade: the modes a new pty has (output processing,
  // canonical input), for a test of what the program does to the line's modes.
  enum class Line { Raw, AsMade };

  explicit PtyPrinter(Line line = Line::Raw);
  ~PtyPrinter();
  PtyPrinter(const PtyPrinter&) = delete;
  PtyPrinter& operator=(const PtyPrinter&) = delete;

  const std::string& path() const { return path_; }
  // The line's modes now, as the program left or set them.
  termios settings() const;
  // The bytes that arrived: waits up to waitMs for the first, then takes all that keep coming
  // with gaps under 50 ms.
  std::string read(int waitMs = 1000);
  // Reads until count bytes have arrived in all or the time-out passes; gives what arrived.
  std::string readAtLeast(std::size_t count, int timeoutMs = 5000);
  // Fills the line's buffer from the slave side so that a writer to the device blocks, as with
  // a printer that stopped taking bytes. Later reads skip the filler bytes.
  void fillBuffer();
  // Drops everything waiting on the master.
  void discard();
  // Closes the master, as if the printer were unplugged: writes to the device fail with EIO.
  void unplug();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::size_t filler_ = 0;  // filler bytes still ahead of the program's bytes
};

}  // namespace quill::testing
