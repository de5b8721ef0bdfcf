// The printer as a file the system opens: a printer device (a parallel port's lp, a USB
// printer's usblp, a serial line or any other character device) named by its path, or a regular
// file or FIFO named by "file:PATH". Kept open from the first byte to the end of the run.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "destinations/printer_backend.h"
#include "platform/deadline.h"

namespace quill {

// The kinds of device whose drivers report printer errors differently.
enum class PrinterDeviceKind { Lp, UsbLp, Terminal, Other, Network, File };

// Stands for the errno of a write when the device was still busy at the time-out.
inline constexpr int kWriteTimedOut = -1;
// Stands for the status byte when the device gives none.
inline constexpr int kNoPrinterStatus = -1;

// What the device reports for a failed write: `error` is the write's errno, 0 for a write of no
// bytes, or kWriteTimedOut; `status` the LPGETSTATUS byte of an lp or usblp device. The report
// carries the errno and its words, and is spent when the error says the device has gone for
// good.
WriteResult linuxWriteReport(int error, PrinterDeviceKind kind, int status);

// The conditions an opening or a connection refused with errno `error` stands for: a permission
// the system refused is write protection (Permission denied), a device busy or a printer that
// did not answer in time is not ready (Device timeout); none for anything else (unavailable).
unsigned conditionsOfOpeningError(int error);

// The conditions the three status lines of an lp or usblp printer (LPGETSTATUS) name: paper out,
// a fault, off line; none for a printer that is ready.
unsigned conditionsOfLpStatus(int status);

// A byte the device does not take within timeoutMs counts as the device reporting not ready. A
// path that is not a character device, or an lp device with no parallel port behind it, is
// refused.
BackendOpening openDevicePrinter(const std::string& path, int timeoutMs);
// Appends to the file, created with mode 0666 less the umask when missing, or writes to the
// FIFO, which must have a reader already.
BackendOpening openFilePrinter(const std::string& path, int timeoutMs);
// The same for the file `name` of the folder open as `folder`, reached through no symbolic link:
// a name that is a link is refused, not followed, so that no one who may write into the folder
// can point its files at another of the opener's.
BackendOpening openFilePrinterIn(int folder, const std::string& name, int timeoutMs);

// What the device is and whether it would take a byte now, from its kind, whether another run
// holds it and, for a printer port, its status lines; the device is opened and closed, nothing
// is written or changed.
DestinationCheck checkDevicePrinter(const std::string& path);
// Whether the file can be appended to, would be created, or is a FIFO with a reader, and that no
// other run holds it; nothing is created or written.
DestinationCheck checkFilePrinter(const std::string& path);

// What an offer of bytes did: how many the descriptor took, in order from the first, and unless
// it took them all, the error as linuxWriteReport takes it.
struct BytesWritten {
  std::size_t taken = 0;
  std::optional<int> error;
};

// Offers the bytes to a non-blocking descriptor in as many writes as it takes them in, waiting at
// most timeoutMs each time it takes none (a time-out per stall, not for the whole), and never past
// `last` (a bound for the whole, where there is one). A stop of the program flagged meanwhile
// (emergency::pendingStop) ends the offer at once, with EINTR. `send`: by send(2), for a socket,
// so that a dropped connection raises no SIGPIPE.
BytesWritten writeBytes(int fd, std::span<const std::uint8_t> bytes, int timeoutMs, bool send,
                        DeadlineClock::time_point last = DeadlineClock::time_point::max());

}  // namespace quill
