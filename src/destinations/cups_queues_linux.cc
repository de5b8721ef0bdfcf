// The CUPS queues of the configured server, for the list of printers: one CUPS-Get-Printers
// request on a session of this program's own, never libcups's shared connection, so that a
// server that does not answer costs the time-out and no more.
#include <algorithm>

#include "destinations/cups_library_linux.h"
#include "destinations/cups_session_linux.h"
#include "destinations/printer_discovery_linux.h"

namespace quill {
namespace {

// What cupsd and lpadmin give a queue that has no driver: its jobs reach the printer untouched.
constexpr std::string_view kRawModel = "Local Raw Printer";

std::string stateWords(int state, bool accepting, bool raw, bool isDefault) {
  std::string words = state == IPP_PSTATE_PROCESSING ? "printing"
                      : state == IPP_PSTATE_STOPPED  ? "stopped"
                                                     : "idle";
  words += accepting ? ", accepting jobs" : ", not accepting jobs";
  if (raw) words += ", raw";
  if (isDefault) words += ", default";
  return words;
}

}  // namespace

std::vector<FoundPrinter> findCupsQueues(int timeoutMs, std::string& why) {
  std::vector<FoundPrinter> found;
  const CupsLibrary* cups = loadCups(why);
  if (!cups) return found;
  // The server that "cups:" reaches, on a session whose every wait ends at the one deadline:
  // a server that accepts and never answers costs the time-out once, not once a request.
  PrinterDestination scheduler;
  scheduler.scheme = DestinationScheme::Cups;
  std::optional<CupsTarget> target = cupsTargetOf(*cups, scheduler, why);
  if (!target) return found;
  const DeadlineClock::time_point deadline = deadlineIn(std::max(timeoutMs, 1));
  CupsSession session(*cups, *target, timeoutMs);
  if (!session.connect(deadline)) {
    why = session.why();
    return found;
  }
  // The queue that "cups:" names; a server without a default is no failure of the list.
  std::string defaultQueue;
  findDefaultQueue(session, deadline, defaultQueue);

  static const char* const kWanted[] = {"printer-name", "printer-make-and-model", "printer-state",
                                        "printer-is-accepting-jobs", "printer-type"};
  ipp_t* request = session.newRequest(IPP_OP_CUPS_GET_PRINTERS);
  cups->ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  const IppAnswer answer = session.exchange(request, deadline);
  if (!answer.answered()) {
    why = answer.message;
    return found;
  }
  if (!answer.ok() && answer.status != IPP_STATUS_ERROR_NOT_FOUND) {
    why = target->serverName() + " refused the list: " + answer.message;
    return found;
  }
  // One printer a group of attributes; a group ends where the next begins.
  struct Queue {
    std::string name, model;
    int state = IPP_PSTATE_IDLE, type = 0;
    bool accepting = false;
  };
  std::vector<Queue> queues;
  bool inPrinter = false;
  for (ipp_attribute_t* a = cups->ippFirstAttribute(answer.response.get()); a;
       a = cups->ippNextAttribute(answer.response.get())) {
    const char* name = cups->ippGetName(a);
    if (cups->ippGetGroupTag(a) != IPP_TAG_PRINTER || name == nullptr) {
      inPrinter = false;
      continue;
    }
    if (!inPrinter) queues.emplace_back();
    inPrinter = true;
    Queue& q = queues.back();
    const std::string_view n = name;
    if (n == "printer-name") {
      if (const char* text = cups->ippGetString(a, 0, nullptr)) q.name = text;
    } else if (n == "printer-make-and-model") {
      if (const char* text = cups->ippGetString(a, 0, nullptr)) q.model = text;
    } else if (n == "printer-state") {
      q.state = cups->ippGetInteger(a, 0);
    } else if (n == "printer-is-accepting-jobs") {
      q.accepting = cups->ippGetBoolean(a, 0);
    } else if (n == "printer-type") {
      q.type = cups->ippGetInteger(a, 0);
    }
  }
  for (const Queue& q : queues) {
    if (q.name.empty()) continue;
    FoundPrinter printer;
    printer.destination = "cups:" + q.name;
    printer.kind = (q.type & CUPS_PRINTER_CLASS) ? "CUPS class" : "CUPS queue";
    printer.identity = q.model;
    printer.isDefault = q.name == defaultQueue;
    printer.state = stateWords(q.state, q.accepting, q.model == kRawModel, printer.isDefault);
    found.push_back(std::move(printer));
  }
  return found;
}

}  // namespace quill
