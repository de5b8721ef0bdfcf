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

}  // namespace quill::emergency
