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

}  // namespace quill::emergency
