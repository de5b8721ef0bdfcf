#include "destinations/cups_printer_linux.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "destinations/cups_session_linux.h"
#include "destinations/unsettled_jobs_linux.h"
#include "destinations/waits_posix.h"
#include "platform/deadline.h"
#include "platform/emergency_restore.h"

namespace quill {
namespace {

using Clock = DeadlineClock;

// The most a cancel may add to a wait that has run out (its connection included), and the most
// the way out after a stop signal may take.
constexpr int kCancelMs = 1000;
// How often a busy printer is asked again to take the job.
constexpr int kBusyPauseMs = 100;
// How often a waiting job's message is passed on for a progress line.
constexpr auto kNoteEvery = std::chrono::seconds(1);

// A keyword of the state reasons may carry a severity suffix (RFC 8011 5.4.12).
bool reasonIs(const std::string& reason, std::string_view keyword) {
  if (!reason.starts_with(keyword)) return false;
  const std::string_view rest = std::string_view(reason).substr(keyword.size());
  return rest.empty() || rest == "-error" || rest == "-warning" || rest == "-report";
}

const char* stateName(int state) {
  switch (state) {
    case IPP_JSTATE_PENDING:
      return "pending";
    case IPP_JSTATE_HELD:
      return "held";
    case IPP_JSTATE_PROCESSING:
      return "processing";
    case IPP_JSTATE_STOPPED:
      return "stopped";
    case IPP_JSTATE_CANCELED:
      return "canceled";
    case IPP_JSTATE_ABORTED:
      return "aborted";
    case IPP_JSTATE_COMPLETED:
      return "completed";
    default:
      return "in an unknown state";
  }
}

// One question about a job: its state and every reason and message the server gives for it.
struct JobView {
  IppAnswer answer;
  bool gone = false;  // the server no longer knows the job
  int state = 0;
  std::vector<std::string> reasons;  // the job's and its printer's
  std::string message;               // the printer's or the job's own words, when any

  bool stopping() const { return std::any_of(reasons.begin(), reasons.end(), reasonStopsTheJob); }
};

JobView askJob(CupsSession& session, const std::string& printerUri, int jobId, bool printerHoldsJob,
               Clock::time_point deadline) {
  static const char* const kWanted[] = {"job-state", "job-state-reasons", "job-state-message",
                                        "job-printer-state-reasons", "job-printer-state-message"};
  const CupsLibrary& cups = session.library();
  ipp_t* request = session.newJobRequest(IPP_OP_GET_JOB_ATTRIBUTES, printerUri, jobId);
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                     static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  JobView job;
  job.answer = session.exchange(request, deadline);
  if (!job.answer.answered()) return job;
  if (job.answer.status == IPP_STATUS_ERROR_NOT_FOUND) {
    job.gone = true;
    return job;
  }
  const IppResponse& r = job.answer.response;
  job.state = r.integer("job-state").value_or(0);
  for (const char* name : {"job-state-reasons", "job-printer-state-reasons"}) {
    for (std::string& reason : r.keywords(name)) {
      if (reason != "none") job.reasons.push_back(std::move(reason));
    }
  }
  job.message = r.text("job-printer-state-message");
  if (job.message.empty()) job.message = r.text("job-state-message");
  // An IPP printer tells of itself only in its own attributes: asked while it works on the job,
  // so that a stop (off line, out of paper) is seen.
  if (printerHoldsJob && job.state == IPP_JSTATE_PROCESSING) {
    PrinterFacts facts;
    CupsTarget& target = session.target();
    const std::string keptUri = std::exchange(target.printerUri, printerUri);
    if (!findPrinter(session, deadline, facts)) {
      job.reasons.insert(job.reasons.end(), facts.reasons.begin(), facts.reasons.end());
      if (!facts.message.empty()) job.message = facts.message;
    }
    target.printerUri = keptUri;
  }
  return job;
}

bool isFinal(int state) {
  return state == IPP_JSTATE_COMPLETED || state == IPP_JSTATE_ABORTED ||
         state == IPP_JSTATE_CANCELED;
}

// Cancels the job on the session, connecting it afresh first when its connection is broken or
// in the middle of a request; `documentAccepted` says whether the job could have printed before
// it was gone.
Cancelled cancelJob(CupsSession& session, const std::string& printerUri, int jobId, bool fresh,
                    bool documentAccepted, Clock::time_point deadline, JobView& after) {
  if ((fresh || !session.connected()) && !session.connect(deadline)) return Cancelled::NoAnswer;
  ipp_t* request = session.newJobRequest(IPP_OP_CANCEL_JOB, printerUri, jobId);
  const IppAnswer answer = session.exchange(request, deadline);
  if (!answer.answered()) return Cancelled::NoAnswer;
  if (answer.ok()) return Cancelled::Yes;
  // Refused: most often because the job has just completed ("already completed - can't
  // cancel"). What it is now decides.
  after = askJob(session, printerUri, jobId, false, deadline);
  if (!after.answer.answered()) return Cancelled::NoAnswer;
  const Cancelled outcome = afterRefusedCancel(after.gone, after.state, documentAccepted);
  if (outcome == Cancelled::Refused) after.answer.message = answer.message;
  return outcome;
}

// Settles what earlier commands left on this server, as many as the deadline allows, and takes
// those settled off the list in one go; why not, when a job of theirs may still print and the
// server will not say, or the time ran out with jobs still to ask about (they stay listed).
std::optional<PrinterFault> settleUnsettledJobs(CupsSession& session, Clock::time_point deadline,
                                                int timeoutMs) {
  const std::vector<UnsettledJob> jobs = unsettledJobsOf(session.target().serverKey());
  std::vector<UnsettledJob> settled;
  // Whatever is settled is crossed off, also when a later one cannot be.
  struct Forget {
    const std::vector<UnsettledJob>& settled;
    ~Forget() { forgetUnsettledJobs(settled); }
  } forget{settled};
  const auto outOfTime = [&] {
    return PrinterFault{
        kNotReady, 0,
        notWithin("the jobs earlier commands left were not all settled", timeoutMs) + ": " +
            std::to_string(jobs.size() - settled.size()) + " of " + std::to_string(jobs.size()) +
            " may still print, kept for the next command"};
  };
  for (const UnsettledJob& unsettled : jobs) {
    if (msLeft(deadline) == 0) return outOfTime();
    const JobView job =
        askJob(session, unsettled.printerUri, unsettled.id, unsettled.printerHoldsJob, deadline);
    bool done = job.answer.answered() && (job.gone || isFinal(job.state));
    if (!done && job.answer.answered()) {
      if (unsettled.printerHoldsJob && job.state == IPP_JSTATE_PROCESSING && !job.stopping()) {
        done = true;  // it is printing: cut it and it prints half
      } else {
        JobView after;
        const Cancelled c =
            cancelJob(session, unsettled.printerUri, unsettled.id, false, true, deadline, after);
        // Gone: whether or not it printed, it waits no more.
        done = c == Cancelled::Yes || c == Cancelled::Completed || c == Cancelled::Gone;
      }
    }
    if (!done && msLeft(deadline) == 0) return outOfTime();
    if (!done) {
      return PrinterFault{kNotReady, 0,
                          "job " + std::to_string(unsettled.id) +
                              " of an earlier command may still print, and " +
                              session.target().serverName() + " does not say"};
    }
    settled.push_back(unsettled);
  }
  return std::nullopt;
}

class CupsJob : public PrinterBackend {
 public:
  CupsJob(const CupsLibrary& cups, CupsTarget target, int timeoutMs)
      : session_(cups, std::move(target), timeoutMs), timeoutMs_(timeoutMs) {}
  ~CupsJob() override;

  // Connects, settles what earlier commands left, finds the printer and creates the job named
  // `name` with its document open; why not when that fails.
  std::optional<PrinterFault> start(const std::string& name);

  int descriptor() const override { return handle_; }
  WriteResult writeByte(std::uint8_t byte) override;
  BlockResult writeBlock(std::span<const std::uint8_t> bytes) override;
  WriteResult endCommand() override;

 private:
  // The end of the current wait: for a menu command the one time-out of the whole command, for
  // a report the time-out from now (each stall).
  Clock::time_point waitDeadline() const {
    return pace_ == CommandPace::Report ? deadlineIn(timeoutMs_) : commandDeadline_;
  }
  bool write(const char* bytes, std::size_t size, bool flush);
  // A write that failed: the job is cancelled and the command has failed.
  WriteResult writeFailed();
  // A signal that ends the program came: the job is cancelled first.
  [[noreturn]] void stopNow();
  void stopIfSignalled() {
    if (stopHeard()) stopNow();
  }
  WriteResult done() {
    settled_ = true;
    return WriteResult::accepted().spend();
  }
  WriteResult failed(unsigned conditions, std::string why) {
    return WriteResult::deviceError(conditions, 0, std::move(why)).spend();
  }
  // Cancels the job after `why`; the command has failed unless the job turns out to have
  // completed. `fresh`: the connection cannot be used (a request on it went unanswered).
  WriteResult cancelAfter(const std::string& why, unsigned conditions, bool fresh);
  WriteResult awaitJob();
  // What a job the server no longer knows left behind: nothing when it can have printed (it was
  // seen processing, or the server keeps no job history, forgetting each job as it ends, and
  // its queue was accepting and running), else why it cannot have.
  std::optional<std::string> whyGoneUnprinted(Clock::time_point deadline);

  CupsSession session_;
  int timeoutMs_;
  int handle_ = -1;
  PrinterFacts facts_;
  Clock::time_point commandDeadline_{};
  int jobId_ = 0;
  bool documentOpen_ = false;
  bool accepted_ = false;  // the server has the whole document
  bool seenProcessing_ = false;
  bool settled_ = false;  // printed, failed, cancelled, or handed to the unsettled list
  std::optional<emergency::StopDeferral> deferral_;
};

CupsJob::~CupsJob() {
  // A job left open (a command broken off by a failure of the program's own) would print
  // later, though its command was reported failed.
  if (jobId_ != 0 && !settled_) {
    cancelAfter("the command was broken off", 0, documentOpen_);
  }
  // A signal flagged after the last look at it still ends the program.
  deferral_.reset();
  if (emergency::pendingStop() != 0) emergency::endByStopSignal();
}

std::optional<PrinterFault> CupsJob::start(const std::string& name) {
  commandDeadline_ = deadlineIn(timeoutMs_);
  const Clock::time_point deadline = waitDeadline();
  if (!session_.connect(deadline)) {
    return PrinterFault{session_.silence() == Silence::Timeout ? unsigned{kNotReady} : 0u,
                        session_.connectError(), session_.why()};
  }
  handle_ = session_.descriptor();
  if (auto refused = settleUnsettledJobs(session_, deadline, timeoutMs_)) return refused;
  if (auto refused = findPrinter(session_, deadline, facts_)) return refused;
  if (!facts_.accepting) {
    return PrinterFault{
        0, 0,
        "the queue is not accepting jobs" + (facts_.message.empty() ? "" : ": " + facts_.message)};
  }
  const CupsLibrary& cups = session_.library();
  // From here a signal only flags: the job is cancelled before the program ends. The answer to
  // Create-Job is awaited even then, for the job's number.
  deferral_.emplace();
  IppAnswer created;
  for (;;) {
    ipp_t* request = session_.newRequest(IPP_OP_CREATE_JOB);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    {
      const CancelPhase awaited(msLeft(deadline));
      created = session_.exchange(request, deadline);
    }
    jobId_ = created.ok() ? created.response.integer("job-id").value_or(0) : 0;
    stopIfSignalled();
    // A printer that holds its own jobs takes no second one while it prints: it is asked
    // again until the time-out, as a port that is busy is.
    // The last try is one that still has time to be answered.
    if (created.status != IPP_STATUS_ERROR_BUSY || msLeft(deadline) <= kBusyPauseMs) break;
    waitFor(-1, 0, deadlineIn(kBusyPauseMs));
    stopIfSignalled();
  }
  if (jobId_ == 0) {
    if (created.status == IPP_STATUS_ERROR_BUSY) {
      return PrinterFault{kNotReady, 0,
                          notWithin("the printer was busy and did not take the job", timeoutMs_) +
                              ": " + created.message};
    }
    return PrinterFault{conditionsOfAnswer(created), 0, created.message};
  }
  ipp_t* request = session_.newRequest(IPP_OP_SEND_DOCUMENT);
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId_);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr,
                    name.c_str());
  // Raw: no filter or driver of the queue touches the bytes.
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                    facts_.documentFormat.c_str());
  cups.ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
  if (!session_.beginDocument(request, deadline)) {
    stopIfSignalled();
    const std::string why = session_.why();
    return cancelAfter(why, 0, true).fault;
  }
  documentOpen_ = true;
  return std::nullopt;
}

bool CupsJob::write(const char* bytes, std::size_t size, bool flush) {
  stopIfSignalled();
  return documentOpen_ && session_.writeDocument(bytes, size, waitDeadline(), flush);
}

WriteResult CupsJob::writeFailed() {
  stopIfSignalled();
  if (!documentOpen_) return WriteResult::refused().spend();
  documentOpen_ = false;
  const bool late = session_.silence() == Silence::Timeout;
  return cancelAfter(session_.why(), late ? kNotReady : kOtherError, true);
}

WriteResult CupsJob::writeByte(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  // Flushed at once, as a printer port takes each byte: a server gone is seen at this byte.
  return write(&c, 1, true) ? WriteResult::accepted() : writeFailed();
}

BlockResult CupsJob::writeBlock(std::span<const std::uint8_t> bytes) {
  if (write(reinterpret_cast<const char*>(bytes.data()), bytes.size(), false)) {
    return {WriteResult::accepted(), bytes.size()};
  }
  return {writeFailed(), 0};
}

void CupsJob::stopNow() {
  if (jobId_ != 0 && !settled_) cancelAfter("stopped by a signal", 0, true);
  emergency::endByStopSignal();
}

WriteResult CupsJob::cancelAfter(const std::string& why, unsigned conditions, bool fresh) {
  JobView after;
  // Bounded by its own short deadline, the cancel goes ahead even after a stop signal: its
  // connection, its look-up and its request.
  const CancelPhase phase(kCancelMs);
  const Cancelled c = cancelJob(session_, session_.target().printerUri, jobId_, fresh, accepted_,
                                phase.deadline(), after);
  const std::string job = "job " + std::to_string(jobId_);
  switch (c) {
    case Cancelled::Completed:
      return done();
    case Cancelled::Gone:
      if (const std::optional<std::string> unprinted = whyGoneUnprinted(phase.deadline())) {
        settled_ = true;
        return failed(conditions ? conditions : kOtherError,
                      why + "; " + job + " is gone: " + *unprinted);
      }
      return done();
    case Cancelled::Yes:
      settled_ = true;
      return failed(conditions, why + "; " + job + " was cancelled");
    case Cancelled::Refused:
      settled_ = true;
      return failed(conditions, why + "; " + job + " could not be cancelled (" +
                                    after.answer.message + ") and is " + stateName(after.state));
    case Cancelled::NoAnswer:
      break;
  }
  settled_ = true;
  const std::string unrecorded =
      recordUnsettledJob({session_.target().serverKey(), session_.target().printerUri, jobId_,
                          !facts_.schedulerQueue});
  const std::string mayPrint = why + "; " + job +
                               " may still print: " + session_.target().serverName() +
                               " did not take its cancel";
  if (unrecorded.empty()) {
    return failed(conditions ? conditions : kOtherError,
                  mayPrint + ", and the next command to it cancels it if it is still waiting");
  }
  // Nothing will settle it: the user is the one who can.
  const CupsTarget& target = session_.target();
  const std::string byHand =
      target.scheduler        ? "cancel it with 'cancel " + std::to_string(jobId_) + "'"
      : facts_.schedulerQueue ? "cancel it with 'cancel -h " + target.host + ":" +
                                    std::to_string(target.port) + " " + std::to_string(jobId_) + "'"
                              : "cancel it at the printer";
  return failed(conditions ? conditions : kOtherError,
                mayPrint + ", and it could not be recorded for the next command to cancel (" +
                    unrecorded + "): " + byHand);
}

WriteResult CupsJob::endCommand() {
  stopIfSignalled();
  if (!documentOpen_) return WriteResult::refused().spend();
  documentOpen_ = false;
  const IppAnswer sent = session_.endDocument(waitDeadline());
  if (!sent.answered()) {
    stopIfSignalled();
    return cancelAfter(sent.message, sent.silence == Silence::Timeout ? kNotReady : kOtherError,
                       true);
  }
  if (!sent.ok()) {
    const unsigned refusal = conditionsOfAnswer(sent);
    return cancelAfter("the document was refused: " + sent.message, refusal ? refusal : kOtherError,
                       false);
  }
  accepted_ = true;
  return awaitJob();
}

// Whether the server keeps the jobs that have ended: one that ended is listed. A server that has
// never ended a job looks the same as one that forgets them.
std::optional<bool> keepsJobHistory(CupsSession& session, const std::string& printerUri,
                                    Clock::time_point deadline) {
  const CupsLibrary& cups = session.library();
  ipp_t* request = session.newRequest(IPP_OP_GET_JOBS);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                    printerUri.c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                    "completed");
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", 1);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                    "job-id");
  const IppAnswer answer = session.exchange(request, deadline);
  if (!answer.answered()) return std::nullopt;
  return answer.response.has("job-id");
}

std::optional<std::string> CupsJob::whyGoneUnprinted(Clock::time_point deadline) {
  if (seenProcessing_) return std::nullopt;
  if (!session_.connected() && !session_.connect(deadline)) {
    return "it was not seen printing, and " + session_.target().serverName() + " does not say more";
  }
  PrinterFacts now;
  if (const std::optional<PrinterFault> refused = findPrinter(session_, deadline, now)) {
    return refused->cause == FaultCause::NoSuchQueue
               ? "the queue was deleted before it printed"
               : "it was not seen printing, and " + refused->reason;
  }
  if (!now.accepting || now.state == IPP_PSTATE_STOPPED) {
    return std::string("it cannot have printed: the queue is ") +
           (now.state == IPP_PSTATE_STOPPED ? "stopped" : "not accepting jobs");
  }
  const std::optional<bool> history =
      keepsJobHistory(session_, session_.target().printerUri, deadline);
  if (!history)
    return "it was not seen printing, and " + session_.target().serverName() + " does not say more";
  if (*history) return "the server keeps ended jobs, so it was removed before it printed";
  return std::nullopt;
}

WriteResult CupsJob::awaitJob() {
  const bool printerHoldsJob = !facts_.schedulerQueue;
  const std::string& uri = session_.target().printerUri;
  Clock::time_point stall = waitDeadline();
  Clock::time_point nextNote = Clock::now();
  const Clock::time_point acceptedAt = Clock::now();
  int pauseMs = 1;
  for (;;) {
    const bool late = msLeft(stall) == 0;
    // At the time-out one more question decides, within the cancel's own bound.
    const JobView job =
        askJob(session_, uri, jobId_, printerHoldsJob, late ? deadlineIn(kCancelMs) : stall);
    stopIfSignalled();
    if (!job.answer.answered()) {
      return cancelAfter(job.answer.message,
                         job.answer.silence == Silence::Timeout ? kNotReady : kOtherError, true);
    }
    if (job.state == IPP_JSTATE_COMPLETED) return done();
    if (job.gone) {
      const std::optional<std::string> unprinted = whyGoneUnprinted(deadlineIn(kCancelMs));
      if (!unprinted) return done();
      settled_ = true;
      return failed(kOtherError, "job " + std::to_string(jobId_) + " is gone: " + *unprinted);
    }
    seenProcessing_ = seenProcessing_ || job.state == IPP_JSTATE_PROCESSING;
    const std::string said = joinedKeywords(job.reasons) +
                             (job.message.empty() ? ""
                                                  : (job.reasons.empty() ? "" : "; ") +
                                                        std::string("\"") + job.message + "\"");
    if (job.state == IPP_JSTATE_CANCELED || job.state == IPP_JSTATE_ABORTED) {
      settled_ = true;
      return failed(conditionsOfStoppedJob(job.reasons), "job " + std::to_string(jobId_) + " was " +
                                                             stateName(job.state) +
                                                             (said.empty() ? "" : ": " + said));
    }
    const bool printing = job.state == IPP_JSTATE_PROCESSING && !job.stopping();
    if (printing && pace_ == CommandPace::Report) {
      stall = deadlineIn(timeoutMs_);
    } else if (late) {
      // An IPP printer that is printing the job has it: cut off, it would print half.
      if (printing && printerHoldsJob) return done();
      // A queue that is stopped (cupsdisable) keeps its jobs: the remedy is to start it.
      const bool queueStopped =
          (facts_.schedulerQueue && facts_.state == IPP_PSTATE_STOPPED) ||
          std::any_of(job.reasons.begin(), job.reasons.end(),
                      [](const std::string& r) { return reasonIs(r, "paused"); });
      WriteResult expired =
          cancelAfter(notWithin("job " + std::to_string(jobId_) + " had not printed", timeoutMs_) +
                          " (" + stateName(job.state) + (said.empty() ? "" : ": " + said) +
                          (queueStopped ? "; the queue is stopped" : "") + ")",
                      conditionsOfStoppedJob(job.reasons, kNotReady), false);
      if (queueStopped) expired.fault.cause = FaultCause::QueueStopped;
      return expired;
    }
    // Passed on again while it stands, so that a progress line drawn late still gets it.
    if (Clock::now() >= nextNote && !job.message.empty()) {
      noteWait(job.message);
      nextNote = Clock::now() + kNoteEvery;
    }
    // A raw job on a local queue prints in some tens of milliseconds, and each question costs
    // the scheduler well under one: asked every few milliseconds at first, then less often, so
    // that a slow printer is not flooded with requests.
    waitFor(-1, 0, std::min(stall, deadlineIn(pauseMs)));
    stopIfSignalled();
    const auto waited = Clock::now() - acceptedAt;
    pauseMs = waited < std::chrono::milliseconds(250) ? std::min(pauseMs + 1, 3)
              : waited < std::chrono::seconds(1)      ? 10
                                                      : 100;
  }
}

}  // namespace

bool reasonStopsTheJob(const std::string& reason) {
  for (std::string_view keyword :
       {"offline", "paused", "moving-to-paused", "stopped", "processing-stopped", "printer-stopped",
        "job-stopped", "media-empty", "media-needed", "connecting-to-device"}) {
    if (reasonIs(reason, keyword)) return true;
  }
  return reason.ends_with("-error");
}

Cancelled afterRefusedCancel(bool gone, int state, bool documentAccepted) {
  if (gone) return documentAccepted ? Cancelled::Gone : Cancelled::Yes;
  if (state == IPP_JSTATE_COMPLETED) return Cancelled::Completed;
  if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) return Cancelled::Yes;
  return Cancelled::Refused;
}

unsigned conditionsOfStoppedJob(const std::vector<std::string>& reasons, unsigned otherwise) {
  unsigned conditions = 0;
  bool error = false;
  for (const std::string& r : reasons) {
    if (reasonIs(r, "media-empty") || reasonIs(r, "media-needed")) conditions |= kPaperOut;
    if (reasonIs(r, "offline") || reasonIs(r, "timed-out") || reasonIs(r, "connecting-to-device")) {
      conditions |= kNotReady;
    }
    error = error || r.ends_with("-error");
  }
  if (conditions) return conditions;
  return error ? kWriteFault : otherwise;
}

BackendOpening openCupsPrinter(const PrinterDestination& destination, const std::string& jobName,
                               int timeoutMs) {
  std::string why;
  const CupsLibrary* cups = loadCups(why);
  if (!cups) return BackendOpening::failed({0, 0, why, FaultCause::NoLibrary});
  std::optional<CupsTarget> target = cupsTargetOf(*cups, destination, why);
  if (!target) return BackendOpening::failed({0, 0, why});
  auto job = std::make_unique<CupsJob>(*cups, std::move(*target), timeoutMs);
  if (std::optional<PrinterFault> refused = job->start(jobName)) {
    return BackendOpening::failed(std::move(*refused));
  }
  return BackendOpening::opened(std::move(job));
}

}  // namespace quill
