#include "cli/script_commands.h"

#include <optional>

#include "cli/remedies.h"
#include "destinations/printer_backend.h"
#include "destinations/printer_destination.h"
#include "platform/printable.h"
#include "printer/printer_channel.h"
#include "printer/printer_commands.h"

namespace quill {

// Outside text as it may be shown: an address in it (the setting, or a server's words quoting
// it) without its password, and no control character that could act on a terminal.
std::string shown(const std::string& text) { return printable(shownDestination(text)); }
std::string shownAsSetting(const std::string& setting) { return printable(shownSetting(setting)); }

std::string failureLine(const std::string& setting, const Failure& failure,
                        const std::string& reason) {
  // "cups:" ends in its own colon: "quillmnu: cups: Device unavailable", not "cups::".
  std::string line = "quillmnu: " + shownAsSetting(setting) +
                     (setting.ends_with(':') ? " " : ": ") + std::string(failure.message);
  // "Permission denied: Permission denied" says it twice.
  if (!reason.empty() && reason != failure.message) line += ": " + shown(reason);
  return line;
}

std::string failureLineAt(const std::string& setting, const PrinterFailure& failure,
                          const std::string& where) {
  std::string line = failureLine(setting, failure, failure.fault.reason) + " (" + where + ")";
  // What was given up may still print in part, and the user is told how much.
  if (failure.fault.taken) line += "; " + acknowledgedWords(*failure.fault.taken);
  return withRemedy(line, setting, failure);
}

std::string entryFailureLine(const std::string& setting, const PrinterFailure& failure, int entry) {
  return failureLineAt(setting, failure, "entry " + std::to_string(entry));
}

bool destinationUsable(const std::string& setting, std::string_view source, std::string& error) {
  const DestinationReading reading = readDestination(setting);
  const auto refuse = [&](std::string_view from, const std::string& value, const std::string& why) {
    error = "quillmnu: " + std::string(from) + " '" + shownAsSetting(value) +
            "': " + printable(why) + "; see 'quillmnu --help'";
    return false;
  };
  if (!reading.destination) return refuse(source, setting, reading.error);
  // "cups:" alone prints to the queue LPDEST or PRINTER names, which can never work either when
  // it is no queue's name.
  if (reading.destination->scheme == DestinationScheme::Cups &&
      reading.destination->queue.empty()) {
    if (const std::optional<DefaultQueueSetting> named = defaultQueueSetting()) {
      const DestinationReading queue = readDestination("cups:" + named->value);
      if (!queue.destination) return refuse(named->variable, named->value, queue.error);
    }
  }
  return true;
}

int sendEntries(PrinterPort& port, const std::string& setting, const std::vector<int>& entries,
                std::string& error, bool lineEnds) {
  port.takeOverCriticalErrors();
  PrinterChannel channel(port);
  std::optional<PrinterFailure> failed;
  int failedEntry = 0;
  for (int entry : entries) {
    try {
      sendPrinterCommand(channel, entry, lineEnds);
    } catch (const PrinterFailure& failure) {
      failed = failure;
      failedEntry = entry;
      break;
    }
  }
  channel.close();
  if (failed) error = entryFailureLine(setting, *failed, failedEntry);
  const int status = failed ? 1 : 0;
  port.restoreCriticalErrors();
  return status;
}

int checkPrinter(const std::string& setting, int timeoutMs, std::string& report,
                 std::string& error) {
  const DestinationCheck check = checkDestination(setting, timeoutMs);
  report = "destination: " + shownAsSetting(setting) + "\n";
  // Values come from outside (a server's strings, a printer's ID): never a control reaches the
  // terminal through them, nor a password in an address they quote.
  for (const auto& [what, value] : check.facts) {
    report += printable(what) + ": " + shown(value) + "\n";
  }
  if (check.ready) {
    report += "ready: yes\n";
    return 0;
  }
  report += "ready: no\n";
  const PrinterFailure failure{
      {check.fault.conditions ? failureForConditions(check.fault.conditions) : kDeviceUnavailable},
      check.fault};
  error = withRemedy(failureLine(setting, failure, check.fault.reason), setting, failure);
  return 1;
}

}  // namespace quill
