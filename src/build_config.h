// Constants fixed when an executable is built (CMake cache variables). Each executable links its
// own definitions, so the test build of the program can carry short pauses.
#pragma once

namespace quill::build {
extern const char* const kLpt1Device;  // device standing for LPT1 when QUILLMNU_LPT1 is unset
extern const int kDeviceTimeoutMs;     // longest a busy printer may take to accept one byte
extern const int kNoticePauseMs;       // how long the out-of-range notice stays
extern const int kExitPauseMs;         // pause before the final key wait after a report
extern const int kEscDelayMs;          // how long a lone ESC waits for the rest of a sequence
extern const char* const kVersion;     // the project's version, "1.0.0"
}  // namespace quill::build
