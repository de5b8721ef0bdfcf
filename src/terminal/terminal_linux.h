// The screen and keyboard on Linux: the controlling terminal in raw mode, drawn through the
// renderer and read through the key decoder. Signals that stop, end or resize the program are
// caught here so that the terminal is never left in raw mode. One per process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "terminal/key_decoder.h"
#include "terminal/key_queue.h"
#include "terminal/renderer.h"

namespace quill {

class LinuxTerminal : public Display, public Keyboard {
 public:
  // Touches no device until open(); every call before it does nothing.
  explicit LinuxTerminal(int escDelayMs);
  // Restores and closes the terminal if it was opened.
  ~LinuxTerminal() override;
  LinuxTerminal(const LinuxTerminal&) = delete;
  LinuxTerminal& operator=(const LinuxTerminal&) = delete;

  // Opens /dev/tty (or, without a controlling terminal, standard input and output when they are
  // a terminal), puts it in raw mode and installs the signal handlers. False, with a reason in
  // error that follows "needs a terminal: ", when there is no terminal, it cannot be set up, or
  // TERM names one that cannot place the cursor.
  bool open(std::string& error);

  // Whether the terminal's signal keys (ISIG) were on when the program started.
  bool signalKeysFound() const { return signalKeysFound_; }
  // Switches the terminal's signal keys on or off for the rest of the run (restore() puts back
  // the setting found either way).
  void setSignalKeys(bool on);
  // The terminal's size as last read (at open and after each resize).
  TerminalSize size() const { return size_; }

  // Brings the terminal up to the last frame, then puts back everything open() changed: modes,
  // autowrap, colours, scroll region, a visible cursor at the frame's cursor position in the
  // style the terminal reported at start (its default if it reported none), and the signal
  // handlers. Idempotent; the destructor calls it.
  void restore();

  // Renders the frame (in full after a resize or a stop) and writes it, with whatever bells and
  // changes were queued before it, in one go.
  void show(const Frame& frame) override;
  // Queues the changes up to `before`, then BEL; they go out with the next show().
  void bell(const Frame& before) override;

  // The next key; the terminal's suspend key (VSUSP, normally Ctrl-Z) stops the program instead,
  // as SIGTSTP does, when the program runs under a shell with job control.
  std::optional<KeyPress> readKey() override;
  // Sleeps in poll() until input, a signal, or the decoder's deadline; repaints the last frame
  // if a resize or a stop asked for it meanwhile.
  void waitForInput() override;
  void discardWaiting() override;

  // Sleeps for ms without reading keys (they stay waiting); repaints on a resize meanwhile.
  void pause(int ms);

 private:
  // Re-reads the size and repaints the last frame in full if a signal asked for it.
  void repaintIfAsked();
  // Re-reads the size, and forgets what the terminal shows, if a signal said it changed.
  void takeRepaintRequest();
  // Renders the frame onto the bytes waiting to be written, and keeps it as the last one.
  void stage(const Frame& frame);
  // Writes the bytes waiting; false if the terminal is gone.
  bool flush();
  // Takes the cursor style from the terminal's reply to the query, once the decoder has read it.
  void takeCursorStyle();
  // At the end: reads what comes until the reply, or until the query is kReplyWaitMs old.
  void awaitCursorStyle();
  // Reads every byte waiting into the decoder and queues a Break behind them if one came.
  void readWaiting();
  // The next key press from the bytes read so far and those waiting.
  std::optional<KeyPress> nextKey();
  // Writes all of out; false if the terminal is gone.
  bool writeAll(const std::string& out);
  void readSize();
  void closeDevices();

  int fd_ = -1;    // written to, and its modes set
  int inFd_ = -1;  // read from: fd_ itself but for standard input standing in for /dev/tty
  bool blockingInput_ = false;
  bool signalKeysFound_ = false;
  std::uint8_t suspendKey_ = 0;  // the byte of the terminal's suspend key; 0 for none
  bool restored_ = true;         // not in raw mode: never opened, or put back already
  bool queried_ = false;         // the cursor style query went out with the first frame
  bool replied_ = false;         // and the terminal's reply has been read
  std::int64_t queryMs_ = 0;
  TerminalSize size_;
  ShownScreen shown_;
  // Kept for repaints; allocated after the first frame is out, which then needs no page for it.
  std::unique_ptr<Frame> last_;
  KeyDecoder decoder_;
  KeyQueue queued_;     // keys taken out of the decoder ahead of a Break
  std::string buffer_;  // rendered, not yet written
};

}  // namespace quill
