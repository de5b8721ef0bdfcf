// Restoration steps that must also run when a fatal signal ends the program: put the terminal
// back, give the printer device its flags. Each step is async-signal-safe and idempotent.
#pragma once

namespace quill::emergency {

using Step = void (*)() noexcept;

// Registers a step (at most eight); steps run in reverse order of registration.
void add(Step step);
void remove(Step step);
// Runs every registered step; safe to call from a signal handler.
void runAll() noexcept;

// For a run without the terminal, which has no signal handling of its own: while it lives, a
// signal that ends the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) first runs every step, then
// ends the program by that same signal.
class FatalSignalGuard {
 public:
  FatalSignalGuard();
  // Puts the dispositions found back.
  ~FatalSignalGuard();
  FatalSignalGuard(const FatalSignalGuard&) = delete;
  FatalSignalGuard& operator=(const FatalSignalGuard&) = delete;
};

// While a destination holds work that an end must settle first (a CUPS job open or awaited), a
// signal that would end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) is only flagged by the
// handlers; the wait sees the flag, settles its work, and then calls endByStopSignal(). Nests.
class StopDeferral {
 public:
  StopDeferral() noexcept;
  ~StopDeferral();
  StopDeferral(const StopDeferral&) = delete;
  StopDeferral& operator=(const StopDeferral&) = delete;
};

// For the handlers: flags sig and returns true while a StopDeferral lives; false otherwise, and
// the handler ends the program as it would have.
bool deferStop(int sig) noexcept;
// The signal flagged while deferring, or 0.
int pendingStop() noexcept;
// A descriptor that becomes readable once a stop is flagged, for a wait in poll(); -1 before the
// first StopDeferral.
int stopDescriptor() noexcept;
// An int that becomes non-zero once a stop is flagged, for a library that looks at one between
// the slices of a wait of its own (libcups's connect takes a pointer to such a "cancel" flag).
int* stopFlag() noexcept;
// Runs every step and ends the program by the signal flagged (as its default action would).
[[noreturn]] void endByStopSignal();

}  // namespace quill::emergency
