// The CUPS queues of the configured server, for the list of printers: one CUPS-Get-Printers
// request on a connection of this program's own, never libcups's shared one, so that a server
// that does not answer costs the time-out and no more.
#include <algorithm>

#include "destinations/cups_library_linux.h"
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
  // The server first: reading it also reads the port that CUPS_SERVER or client.conf name.
  const std::string server = cups->cupsServer();
  http_t* http = cups->httpConnect2(server.c_str(), cups->ippPort(), nullptr, AF_UNSPEC,
                                    cups->cupsEncryption(), 1, std::max(timeoutMs, 1), nullptr);
  if (!http) {
    why = "cannot reach the CUPS server " + server;
    return found;
  }
  cups->httpSetTimeout(
      http, std::max(timeoutMs, 1) / 1000.0, [](http_t*, void*) { return 0; }, nullptr);

  // The queue that "cups:" names: LPDEST, PRINTER, lpoptions, then the server's default.
  std::string defaultQueue;
  if (cups_dest_t* dest = cups->cupsGetNamedDest(http, nullptr, nullptr)) {
    if (dest->instance == nullptr) defaultQueue = dest->name;
    cups->cupsFreeDests(1, dest);
  }

  static const char* const kWanted[] = {"printer-name", "printer-make-and-model", "printer-state",
                                        "printer-is-accepting-jobs", "printer-type"};
  ipp_t* request = cups->ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  cups->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cups->cupsUser());
  cups->ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  ipp_t* response = cups->cupsDoRequest(http, request, "/");
  if (!response) {
    why = std::string("the CUPS server ") + server +
          " did not answer: " + cups->cupsLastErrorString();
  } else if (cups->ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE &&
             cups->ippGetStatusCode(response) != IPP_STATUS_ERROR_NOT_FOUND) {
    why = std::string("the CUPS server ") + server +
          " refused the list: " + cups->cupsLastErrorString();
  } else {
    // One printer a group of attributes; a group ends where the next begins.
    struct Queue {
      std::string name, model;
      int state = IPP_PSTATE_IDLE, type = 0;
      bool accepting = false;
    };
    std::vector<Queue> queues;
    bool inPrinter = false;
    for (ipp_attribute_t* a = cups->ippFirstAttribute(response); a;
         a = cups->ippNextAttribute(response)) {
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
  }
  if (response) cups->ippDelete(response);
  cups->httpClose(http);
  return found;
}

}  // namespace quill
