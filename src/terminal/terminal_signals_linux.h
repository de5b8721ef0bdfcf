// What the terminal shares with its signal handlers, and the handlers themselves: a stop, an end
// or a resize is caught so that the terminal is never left in raw mode. Handlers cannot reach an
// instance, and there is one controlling terminal per process anyway, so this state is global.
// Used only by the Linux terminal.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>

namespace quill::terminal_signals {

extern std::atomic<int> gFd;  // the terminal whose modes are set; -1 while none is
extern termios gFound;        // as the terminal was at open; written before any handler can run
extern termios gRaw;
extern std::atomic<int> gRepaint;  // a resize or a continue: the screen's contents are unknown
extern std::atomic<int> gBreaks;
// Handlers count into it to end the wait in poll(); an eventfd costs a third of a pipe to make.
extern int gWake;
// Where the cursor belongs at the end; 0 until a frame has been shown.
extern std::atomic<int> gCursorRow;
extern std::atomic<int> gCursorColumn;
// The DECSCUSR parameter that gives the terminal its cursor style from start back: what it
// reported, or 0 (its default) until it has.
extern std::atomic<int> gCursorStyle;

// The bytes that put back what the run changed on the screen side, composed without allocating
// so that a handler can use them; p has room for kRestoreMax. Returns the end.
char* composeRestore(char* p);
inline constexpr int kRestoreMax = 64;

// Writes the restore bytes and puts the modes found back. Async-signal-safe.
void restoreTerminalNow() noexcept;

// Empties the wake-up eventfd after poll() saw it.
void drainWake();
void installHandlers();
void putBackHandlers();
// The signals the handlers catch, for blocking them around a change they must not cut into.
sigset_t caughtSet();
// The terminal went away (the emulator closed, the line dropped): ends as a hang-up would.
[[noreturn]] void hangUp();

// Whether a stop would stop the program: it runs under a shell with job control that can
// continue it.
bool stopCanHappen();

}  // namespace quill::terminal_signals
