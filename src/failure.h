// The one form in which any part of the program reports that an operation cannot go on. It is
// thrown where the operation fails and caught only by the menu cycle's error trap.
#pragma once

#include <string_view>

namespace quill {

struct Failure {
  int code;
  std::string_view message;  // always one of the fixed texts below

  friend bool operator==(const Failure&, const Failure&) = default;
};

// Printer failures.
inline constexpr Failure kDeviceUnavailable{68, "Device unavailable"};
inline constexpr Failure kDeviceTimeout{24, "Device timeout"};
inline constexpr Failure kOutOfPaper{27, "Out of paper"};
inline constexpr Failure kDeviceFault{25, "Device fault"};
inline constexpr Failure kPermissionDenied{70, "Permission denied"};
inline constexpr Failure kDeviceIoError{57, "Device I/O error"};

// Number failures.
inline constexpr Failure kOverflow{6, "Overflow"};
inline constexpr Failure kTypeMismatch{13, "Type mismatch"};

// Console failure.
inline constexpr Failure kIllegalFunctionCall{5, "Illegal function call"};

}  // namespace quill
