#include "cli/list_printers.h"

#include "destinations/printer_destination.h"
#include "platform/printable.h"

namespace quill {

int listPrinters(const SystemTree& tree, int timeoutMs, const std::string& setting,
                 const std::string& source, std::string& out, std::string& notes) {
  std::vector<FoundPrinter> found = findDevicePrinters(tree);
  std::string why;
  for (FoundPrinter& queue : findCupsQueues(timeoutMs, why)) found.push_back(std::move(queue));
  if (!why.empty()) notes += "quillmnu: CUPS queues not listed: " + printable(why) + "\n";
  // "cups:" names the default queue, which the list marks as such.
  const bool defaultQueueInForce = setting == "cups:";
  for (const FoundPrinter& p : found) {
    std::string state = p.state;
    const bool inForce = p.destination == setting || (defaultQueueInForce && p.isDefault);
    if (inForce) state += ", in force";
    out += printable(p.destination) + "\t" + printable(p.kind) + "\t" +
           (p.identity.empty() ? "-" : printable(p.identity)) + "\t" + printable(state) + "\n";
  }
  if (found.empty()) notes += "quillmnu: no printers found\n";
  // The setting may hold a password ("ipp://user:password@host/..."), never shown.
  notes += "quillmnu: in force: " + printable(shownSetting(setting)) + " (from " + source + ")\n";
  return 0;
}

}  // namespace quill
