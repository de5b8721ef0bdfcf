// The look at a CUPS queue or an IPP printer that --check makes: what it says of itself, and
// whether it would take a job from this user now, asked of the server itself (Validate-Job), so
// that a policy, a list of users or a password the queue wants shows here and not at the send.
#include <algorithm>

#include "destinations/cups_printer_linux.h"
#include "destinations/cups_session_linux.h"

namespace quill {
namespace {

const char* printerStateName(int state) {
  switch (state) {
    case IPP_PSTATE_IDLE:
      return "idle";
    case IPP_PSTATE_PROCESSING:
      return "processing";
    case IPP_PSTATE_STOPPED:
      return "stopped";
    default:
      return "unknown";
  }
}

// What the server answers to a job it is asked to validate, as this user with this format.
IppAnswer validateJob(CupsSession& session, const PrinterFacts& facts,
                      DeadlineClock::time_point deadline) {
  const CupsLibrary& cups = session.library();
  ipp_t* request = session.newRequest(IPP_OP_VALIDATE_JOB);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "quillmnu");
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                    facts.documentFormat.c_str());
  return session.exchange(request, deadline);
}

void describe(const PrinterFacts& facts, const std::string& user, const IppAnswer& validated,
              DestinationCheck& check) {
  // What the queue says it is, as lpadmin set it: make and model, description, location.
  for (const auto& [fact, value] : {std::pair{"make and model", &facts.makeAndModel},
                                    {"description", &facts.info},
                                    {"location", &facts.location}}) {
    if (!value->empty()) check.facts.push_back({fact, *value});
  }
  check.facts.push_back({"accepting jobs", facts.accepting ? "yes" : "no"});
  check.facts.push_back({"state", printerStateName(facts.state)});
  const std::string listed = joinedKeywords(facts.reasons);
  check.facts.push_back({"reasons", listed.empty() ? "none" : listed});
  if (!facts.message.empty()) check.facts.push_back({"message", facts.message});
  std::vector<std::string> errors;
  for (const std::string& reason : facts.reasons) {
    if (reason.ends_with("-error")) errors.push_back(reason);
  }
  const bool denied = (!facts.usersAllowed.empty() && !userIsListed(user, facts.usersAllowed)) ||
                      userIsListed(user, facts.usersDenied);
  PrinterFault& fault = check.fault;
  if (!facts.accepting) {
    fault.reason = "the queue is not accepting jobs";
    if (!facts.message.empty()) fault.reason += ": " + facts.message;
  } else if (!validated.ok()) {
    fault.conditions = conditionsOfAnswer(validated);
    fault.reason = "the server would refuse a job from " + user + ": " + validated.message;
  } else if (denied) {
    // The scheduler's Validate-Job does not look at the queue's list of users; Create-Job does.
    fault.conditions = kWriteProtected;
    fault.reason = "the queue does not take jobs from " + user;
  } else if (!errors.empty()) {
    fault.conditions = conditionsOfStoppedJob(errors);
    fault.reason = "the printer reports " + listed;
  } else if (facts.state == IPP_PSTATE_STOPPED) {
    fault.conditions = kNotReady;
    fault.reason = "the queue is stopped: its jobs wait until it is enabled";
    fault.cause = FaultCause::QueueStopped;
  } else {
    check.ready = true;
  }
  if (!check.ready && !facts.message.empty() &&
      fault.reason.find(facts.message) == std::string::npos) {
    fault.reason += " (\"" + facts.message + "\")";
  }
}

}  // namespace

DestinationCheck checkCupsPrinter(const PrinterDestination& destination, int timeoutMs) {
  DestinationCheck check;
  std::string why;
  const CupsLibrary* cups = loadCups(why);
  if (!cups) {
    check.fault = {0, 0, why, FaultCause::NoLibrary};
    return check;
  }
  std::optional<CupsTarget> target = cupsTargetOf(*cups, destination, why);
  if (!target) {
    check.fault.reason = why;
    return check;
  }
  if (target->scheduler) {
    // A domain socket has no port; a host's port is part of where the queue is.
    const std::string& host = target->host;
    check.facts.push_back(
        {"CUPS server", host.starts_with('/') ? host : host + ":" + std::to_string(target->port)});
  }
  CupsSession session(*cups, std::move(*target), timeoutMs);
  const DeadlineClock::time_point deadline = deadlineIn(timeoutMs);
  if (!session.connect(deadline)) {
    check.fault = {session.silence() == Silence::Timeout ? unsigned{kNotReady} : 0u,
                   session.connectError(), session.why()};
    return check;
  }
  PrinterFacts facts;
  if (std::optional<PrinterFault> refused = findPrinter(session, deadline, facts)) {
    check.fault = std::move(*refused);
    return check;
  }
  check.facts.push_back({"printer", session.target().printerUri});
  check.facts.push_back({"kind", facts.schedulerQueue ? "CUPS queue" : "IPP printer"});
  const IppAnswer validated = validateJob(session, facts, deadline);
  describe(facts, session.target().user, validated, check);
  return check;
}

}  // namespace quill
