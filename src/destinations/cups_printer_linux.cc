#include "destinations/cups_printer_linux.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <span>

#include "destinations/cups_library_linux.h"
#include "platform/deadline.h"

namespace quill {
namespace {

using Clock = DeadlineClock;

// A job that has printed or failed; the states before these may still change.
bool isFinal(int state) {
  return state == IPP_JSTATE_COMPLETED || state == IPP_JSTATE_ABORTED ||
         state == IPP_JSTATE_CANCELED;
}

// A keyword of printer-state-reasons may carry a severity suffix (RFC 8011 5.4.12).
bool reasonIs(const std::string& reason, std::string_view keyword) {
  if (!reason.starts_with(keyword)) return false;
  const std::string_view rest = std::string_view(reason).substr(keyword.size());
  return rest.empty() || rest == "-error" || rest == "-warning" || rest == "-report";
}

// What a failed request says about the user: the queue's policy refuses them, or wants a
// password that the program, which never asks, cannot give.
unsigned conditionsOfRefusal(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return kWriteProtected;
    default:
      return 0;
  }
}

bool failed(ipp_status_t status) { return status > IPP_STATUS_OK_EVENTS_COMPLETE; }

std::string joined(const std::vector<std::string>& keywords) {
  std::string text;
  for (const std::string& k : keywords) text += (text.empty() ? "" : ", ") + k;
  return text;
}

// The job's outcome, as far as one request tells it.
struct JobState {
  bool answered = false;
  int state = 0;
  std::vector<std::string> reasons;  // the job's and the printer's
};

class CupsJob : public PrinterBackend {
 public:
  CupsJob(const CupsLibrary& cups, int timeoutMs) : cups_(cups), timeoutMs_(timeoutMs) {}
  ~CupsJob() override;

  // Connects to the destination's server or printer and finds the queue; the conditions of the
  // refusal when that fails.
  std::optional<unsigned> connectTo(const PrinterDestination& destination);
  // Connects and creates the job, named `name`; the conditions of the refusal when that fails.
  std::optional<unsigned> start(const PrinterDestination& destination, const std::string& name);
  // What the connected printer says of itself, and whether a job would print now.
  void describe(DestinationCheck& check);

  int descriptor() const override { return cups_.httpGetFd(http_); }
  // A byte stream to a printer, as a printer port is, and one that reaches it over the network.
  bool isCharacterDevice() const override { return true; }
  bool isNetworkRedirected() const override { return true; }
  WriteResult writeByte(std::uint8_t byte) override;
  WriteResult endCommand() override;

 private:
  void noteError() { reason_ = cups_.cupsLastErrorString(); }
  // The job is over one way or another: nothing more goes to it.
  WriteResult lost() {
    noteError();
    return WriteResult::deviceError(kOtherError).spend();
  }
  // A connection to the queue's server or the printer, as the destination names it.
  http_t* connect(const PrinterDestination& destination, char* resource, std::size_t size);
  // Asks about the printer, or (Get-Job-Attributes) about this job, for the wanted attributes;
  // the answer, or nothing when there was none or it was a refusal.
  ipp_t* ask(ipp_op_t operation, std::span<const char* const> wanted);
  std::vector<std::string> keywords(ipp_t* response, const char* name) const;
  JobState askJob();
  // Whether the job is cancelled now; it is settled then.
  bool cancel();

  const CupsLibrary& cups_;
  int timeoutMs_;
  PrinterDestination destination_;
  http_t* http_ = nullptr;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  int jobId_ = 0;
  bool documentOpen_ = false;
  bool settled_ = false;  // the job has printed, failed or been cancelled
  std::string printerUri_;
  std::string resource_;
};

CupsJob::~CupsJob() {
  // A job left open or unfinished would print later, though its command was reported failed.
  // One whose document was broken off, or whose connection was lost, is cancelled on a fresh
  // connection: the old one is in the middle of a request, or gone.
  if (jobId_ != 0 && !settled_ && (documentOpen_ || !cancel())) {
    if (http_) cups_.httpClose(http_);
    char resource[1024];
    http_ = connect(destination_, resource, sizeof resource);
    if (http_) cancel();
  }
  if (info_) cups_.cupsFreeDestInfo(info_);
  if (dest_) cups_.cupsFreeDests(1, dest_);
  if (http_) cups_.httpClose(http_);
}

http_t* CupsJob::connect(const PrinterDestination& destination, char* resource, std::size_t size) {
  http_t* http = nullptr;
  if (destination.scheme == DestinationScheme::Cups) {
    // The server every CUPS client finds: CUPS_SERVER, then client.conf, then the local one.
    http = cups_.httpConnect2(cups_.cupsServer(), cups_.ippPort(), nullptr, AF_UNSPEC,
                              cups_.cupsEncryption(), 1, timeoutMs_, nullptr);
  } else if (dest_) {
    http = cups_.cupsConnectDest(dest_, CUPS_DEST_FLAGS_NONE, timeoutMs_, nullptr, resource, size,
                                 nullptr, nullptr);
  }
  // Every wait of libcups on the connection gives up with the device time-out.
  if (http) {
    cups_.httpSetTimeout(
        http, std::max(timeoutMs_, 1) / 1000.0, [](http_t*, void*) { return 0; }, nullptr);
  }
  return http;
}

std::optional<unsigned> CupsJob::connectTo(const PrinterDestination& destination) {
  destination_ = destination;
  char resource[1024] = "";
  if (destination.scheme == DestinationScheme::Cups) {
    http_ = connect(destination, resource, sizeof resource);
    if (!http_) {
      reason_ = std::string("cannot reach the CUPS server ") + cups_.cupsServer();
      return 0u;
    }
    dest_ = cups_.cupsGetNamedDest(
        http_, destination.queue.empty() ? nullptr : destination.queue.c_str(),
        destination.instance.empty() ? nullptr : destination.instance.c_str());
    if (!dest_) {
      reason_ = destination.queue.empty() ? "no default destination"
                                          : "no such queue: " + destination.queue;
      return conditionsOfRefusal(cups_.cupsLastError());
    }
  } else {
    dest_ = cups_.cupsGetDestWithURI(nullptr, destination.uri.c_str());
    if (!dest_) {
      reason_ = "not a printer URI";
      return 0u;
    }
    // The URI is the printer itself: without this, libcups takes it for a device and asks the
    // local server to make a temporary queue in front of it.
    dest_->num_options = cups_.cupsAddOption("printer-uri-supported", destination.uri.c_str(),
                                             dest_->num_options, &dest_->options);
    http_ = connect(destination, resource, sizeof resource);
    if (!http_) {
      noteError();
      return 0u;
    }
  }
  const char* uri =
      cups_.cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
  printerUri_ = uri ? uri : destination.uri;
  char scheme[32], user[256], host[256], path[1024];
  int port = 0;
  if (cups_.httpSeparateURI(HTTP_URI_CODING_ALL, printerUri_.c_str(), scheme, sizeof scheme, user,
                            sizeof user, host, sizeof host, &port, path,
                            sizeof path) >= HTTP_URI_STATUS_OK) {
    resource_ = path;
  } else {
    resource_ = resource[0] ? resource : "/";
  }
  return std::nullopt;
}

std::optional<unsigned> CupsJob::start(const PrinterDestination& destination,
                                       const std::string& name) {
  if (std::optional<unsigned> refused = connectTo(destination)) return refused;
  info_ = cups_.cupsCopyDestInfo(http_, dest_);
  if (!info_) {
    noteError();
    return conditionsOfRefusal(cups_.cupsLastError());
  }
  const ipp_status_t created =
      cups_.cupsCreateDestJob(http_, dest_, info_, &jobId_, name.c_str(), 0, nullptr);
  if (failed(created) || jobId_ == 0) {
    jobId_ = 0;
    noteError();
    return conditionsOfRefusal(created);
  }
  // Raw: no filter or driver of the queue touches the bytes.
  if (cups_.cupsStartDestDocument(http_, dest_, info_, jobId_, name.c_str(), CUPS_FORMAT_RAW, 0,
                                  nullptr, 1) != HTTP_STATUS_CONTINUE) {
    noteError();
    return conditionsOfRefusal(cups_.cupsLastError());
  }
  documentOpen_ = true;
  return std::nullopt;
}

void CupsJob::describe(DestinationCheck& check) {
  check.facts.push_back({"printer", printerUri_});
  static const char* const kWanted[] = {"printer-is-accepting-jobs", "printer-state",
                                        "printer-state-reasons",     "printer-info",
                                        "printer-make-and-model",    "printer-location"};
  ipp_t* response = ask(IPP_OP_GET_PRINTER_ATTRIBUTES, kWanted);
  if (!response) {
    noteError();
    check.conditions = conditionsOfRefusal(cups_.cupsLastError());
    check.reason = reason_;
    return;
  }
  // What the queue says it is, as lpadmin set it: make and model, description, location.
  for (const auto& [attribute, fact] : {std::pair{"printer-make-and-model", "make and model"},
                                        {"printer-info", "description"},
                                        {"printer-location", "location"}}) {
    if (ipp_attribute_t* found = cups_.ippFindAttribute(response, attribute, IPP_TAG_ZERO)) {
      if (const char* text = cups_.ippGetString(found, 0, nullptr); text && *text) {
        check.facts.push_back({fact, text});
      }
    }
  }
  ipp_attribute_t* accepting =
      cups_.ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  const bool accepts = accepting && cups_.ippGetBoolean(accepting, 0);
  check.facts.push_back({"accepting jobs", accepts ? "yes" : "no"});
  ipp_attribute_t* stateAttribute = cups_.ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
  const int state = stateAttribute ? cups_.ippGetInteger(stateAttribute, 0) : 0;
  check.facts.push_back({"state", state == IPP_PSTATE_IDLE         ? "idle"
                                  : state == IPP_PSTATE_PROCESSING ? "processing"
                                  : state == IPP_PSTATE_STOPPED    ? "stopped"
                                                                   : "unknown"});
  const std::vector<std::string> reasons = keywords(response, "printer-state-reasons");
  std::vector<std::string> errors;
  for (const std::string& reason : reasons) {
    if (reason.ends_with("-error")) errors.push_back(reason);
  }
  const std::string listed = joined(reasons);
  check.facts.push_back({"reasons", listed.empty() ? "none" : listed});
  cups_.ippDelete(response);

  if (!accepts) {
    check.reason = "the queue is not accepting jobs";
  } else if (!errors.empty()) {
    check.conditions = conditionsOfStoppedJob(errors);
    check.reason = "the printer reports " + listed;
  } else if (state == IPP_PSTATE_STOPPED) {
    check.conditions = kNotReady;
    check.reason = "the queue is stopped: its jobs wait until it is enabled";
  } else {
    check.ready = true;
  }
}

WriteResult CupsJob::writeByte(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  if (!documentOpen_) return WriteResult::refused().spend();
  // Flushed at once: libcups would otherwise keep the byte in its own buffer.
  if (cups_.cupsWriteRequestData(http_, &c, 1) != HTTP_STATUS_CONTINUE ||
      cups_.httpFlushWrite(http_) < 0) {
    return lost();
  }
  return WriteResult::accepted();
}

ipp_t* CupsJob::ask(ipp_op_t operation, std::span<const char* const> wanted) {
  ipp_t* request = cups_.ippNewRequest(operation);
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     printerUri_.c_str());
  if (operation == IPP_OP_GET_JOB_ATTRIBUTES) {
    cups_.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId_);
  }
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cups_.cupsUser());
  cups_.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(wanted.size()), nullptr, wanted.data());
  ipp_t* response = cups_.cupsDoRequest(http_, request, resource_.c_str());
  if (response && failed(cups_.ippGetStatusCode(response))) {
    cups_.ippDelete(response);
    return nullptr;
  }
  return response;
}

std::vector<std::string> CupsJob::keywords(ipp_t* response, const char* name) const {
  std::vector<std::string> found;
  ipp_attribute_t* attribute = cups_.ippFindAttribute(response, name, IPP_TAG_ZERO);
  for (int i = 0; attribute && i < cups_.ippGetCount(attribute); ++i) {
    if (const char* keyword = cups_.ippGetString(attribute, i, nullptr)) found.push_back(keyword);
  }
  return found;
}

JobState CupsJob::askJob() {
  static const char* const kWanted[] = {"job-state", "job-state-reasons",
                                        "job-printer-state-reasons"};
  JobState job;
  ipp_t* response = ask(IPP_OP_GET_JOB_ATTRIBUTES, kWanted);
  if (!response) return job;
  if (ipp_attribute_t* state = cups_.ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
    job.answered = true;
    job.state = cups_.ippGetInteger(state, 0);
  }
  for (const char* name : {"job-state-reasons", "job-printer-state-reasons"}) {
    for (std::string& reason : keywords(response, name)) job.reasons.push_back(std::move(reason));
  }
  cups_.ippDelete(response);
  return job;
}

bool CupsJob::cancel() {
  settled_ = !failed(cups_.cupsCancelDestJob(http_, dest_, jobId_));
  return settled_;
}

WriteResult CupsJob::endCommand() {
  const Clock::time_point deadline = deadlineIn(timeoutMs_);
  documentOpen_ = false;
  const ipp_status_t finished = cups_.cupsFinishDestDocument(http_, dest_, info_);
  if (failed(finished)) {
    noteError();
    const unsigned refusal = conditionsOfRefusal(finished);
    return WriteResult::deviceError(refusal ? refusal : kOtherError).spend();
  }
  // A raw job on a local queue prints in some tens of milliseconds, and each question costs the
  // scheduler well under one: asked every few milliseconds at first, then less often, so that a
  // slow printer is not flooded with requests.
  const Clock::time_point finishedAt = Clock::now();
  int pauseMs = 1;
  for (;;) {
    const JobState job = askJob();
    if (!job.answered) return lost();
    if (job.state == IPP_JSTATE_COMPLETED) {
      settled_ = true;
      return WriteResult::accepted().spend();
    }
    if (isFinal(job.state) || job.state == IPP_JSTATE_STOPPED) {
      settled_ = job.state != IPP_JSTATE_STOPPED || cancel();
      reason_ = joined(job.reasons);
      return WriteResult::deviceError(conditionsOfStoppedJob(job.reasons)).spend();
    }
    const int left = msLeft(deadline);
    if (left == 0) {
      if (!cancel()) return lost();
      reason_ = "the job had not printed when the time-out came; it was cancelled";
      return WriteResult::deviceError(kNotReady).spend();
    }
    ::poll(nullptr, 0, std::min(pauseMs, left));
    const auto waited = Clock::now() - finishedAt;
    pauseMs = waited < std::chrono::milliseconds(250) ? std::min(pauseMs + 1, 3)
              : waited < std::chrono::seconds(1)      ? 10
                                                      : 100;
  }
}

}  // namespace

unsigned conditionsOfStoppedJob(const std::vector<std::string>& reasons) {
  unsigned conditions = 0;
  for (const std::string& r : reasons) {
    if (reasonIs(r, "media-empty") || reasonIs(r, "media-needed")) conditions |= kPaperOut;
    if (reasonIs(r, "offline") || reasonIs(r, "timed-out") || reasonIs(r, "connecting-to-device")) {
      conditions |= kNotReady;
    }
  }
  return conditions ? conditions : kWriteFault;
}

DestinationCheck checkCupsPrinter(const PrinterDestination& destination, int timeoutMs) {
  DestinationCheck check;
  std::string why;
  const CupsLibrary* cups = loadCups(why);
  if (!cups) {
    check.reason = why;
    return check;
  }
  if (destination.scheme == DestinationScheme::Cups) {
    // A domain socket has no port; a host's port is part of where the queue is.
    const std::string server = cups->cupsServer();
    check.facts.push_back({"CUPS server", server.starts_with('/')
                                              ? server
                                              : server + ":" + std::to_string(cups->ippPort())});
  }
  CupsJob session(*cups, timeoutMs);
  if (const std::optional<unsigned> refused = session.connectTo(destination)) {
    check.conditions = *refused;
    check.reason = session.reason();
    return check;
  }
  session.describe(check);
  return check;
}

BackendOpening openCupsPrinter(const PrinterDestination& destination, const std::string& jobName,
                               int timeoutMs) {
  std::string why;
  const CupsLibrary* cups = loadCups(why);
  if (!cups) return BackendOpening::failed(0, why);
  auto job = std::make_unique<CupsJob>(*cups, timeoutMs);
  if (const std::optional<unsigned> refused = job->start(destination, jobName)) {
    return BackendOpening::failed(*refused, job->reason());
  }
  return BackendOpening::opened(std::move(job));
}

}  // namespace quill
