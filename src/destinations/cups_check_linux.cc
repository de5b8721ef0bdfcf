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
  if (!facts.accepting) {
    check.reason = "the queue is not accepting jobs";
    if (!facts.message.empty()) check.reason += ": " + facts.message;
  } else if (!validated.ok()) {
    check.conditions = conditionsOfAnswer(validated);
    check.reason = "the server would refuse a job from " + user + ": " + validated.message;
  } else if (denied) {
    // The scheduler's Validate-Job does not look at the queue's list of users; Create-Job does.
    check.conditions = kWriteProtected;
    check.reason = "the queue does not take jobs from " + user;
  } else if (!errors.empty()) {
    check.conditions = conditionsOfStoppedJob(errors);
    check.reason = "the printer reports " + listed;
  } else if (facts.state == IPP_PSTATE_STOPPED) {
    check.conditions = kNotReady;
    check.reason = "the queue is stopped: its jobs wait until it is enabled";
  } else {
    check.ready = true;
  }
  if (!check.ready && !facts.message.empty() &&
      check.reason.find(facts.message) == std::string::npos) {
    check.reason += " (\"" + facts.message + "\")";
  }
}

}  // namespace

DestinationCheck checkCupsPrinter(const PrinterDestination& destination, int timeoutMs) {
  DestinationCheck check;
  std::string why;
  const CupsLibrary* cups = loadCups(why);
  if (!cups) {
    check.reason = why;
    return check;
  }
  std::optional<CupsTarget> target = cupsTargetOf(*cups, destination, why);
  if (!target) {
    check.reason = why;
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
    check.conditions = session.silence() == Silence::Timeout ? unsigned{kNotReady} : 0u;
    check.reason = session.why();
    return check;
  }
  PrinterFacts facts;
  if (const std::optional<PrinterRefusal> refused = findPrinter(session, deadline, facts)) {
    check.conditions = refused->conditions;
    check.reason = refused->why;
    return check;
  }
  check.facts.push_back({"printer", session.target().printerUri});
  check.facts.push_back({"kind", facts.schedulerQueue ? "CUPS queue" : "IPP printer"});
  const IppAnswer validated = validateJob(session, facts, deadline);
  describe(facts, session.target().user, validated, check);
  return check;
}

}  // namespace quill
