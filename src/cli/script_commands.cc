#include "cli/script_commands.h"

#include "destinations/printer_backend.h"
#include "destinations/printer_port_linux.h"
#include "printer/printer_channel.h"
#include "printer/printer_commands.h"

namespace quill {
namespace {

std::string failureLine(const std::string& setting, const Failure& failure,
                        const std::string& reason) {
  std::string line = "quillmnu: " + setting + ": " + std::string(failure.message);
  if (!reason.empty()) line += ": " + reason;
  return line;
}

}  // namespace

int sendEntries(LinuxPrinterPort& port, const std::vector<int>& entries, std::string& error) {
  port.takeOverCriticalErrors();
  PrinterChannel channel(port);
  int status = 0;
  for (int entry : entries) {
    try {
      sendPrinterCommand(channel, entry);
    } catch (const Failure& failure) {
      error = failureLine(port.setting(), failure, port.lastReason()) + " (entry " +
              std::to_string(entry) + ")";
      status = 1;
      break;
    }
  }
  channel.close();
  port.restoreCriticalErrors();
  return status;
}

int checkPrinter(const std::string& setting, int timeoutMs, std::string& report,
                 std::string& error) {
  const DestinationCheck check = checkDestination(setting, timeoutMs);
  report = "destination: " + setting + "\n";
  for (const auto& [what, value] : check.facts) report += what + ": " + value + "\n";
  if (check.ready) {
    report += "ready: yes\n";
    return 0;
  }
  report += "ready: no\n";
  const Failure failure =
      check.conditions ? failureForConditions(check.conditions) : kDeviceUnavailable;
  error = failureLine(setting, failure, check.reason);
  return 1;
}

}  // namespace quill
