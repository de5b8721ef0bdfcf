/*
 * Adjusts how the PAPPL server starts, stops and answers, and runs some commands against it.
 * catchStopSignals has to come before any thread; mendStateBeforeLoad rewrites the saved files
 * before PAPPL loads them, and sayWhyStopped explains the aborted jobs afterwards. From
 * watchServer on, a tick each second cleans up jobs and ends the server once a signal or a
 * shutdown asks for it. answeredJobRequest either answers a client's request itself or returns
 * false to let it go on. The remaining functions track a job's outcome and its turn at a device,
 * and query a server over IPP.
 */
#include "printer_app/pappl_faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/printable.h"
#include "printer_app/job_ledger.h"
#include "printer_app/job_requests.h"
#include "printer_app/job_setup.h"
#include "printer_app/pappl_seam.h"
#include "printer_app/socket_folder.h"
#include "printer_app/stderr_cap.h"

namespace quill::printer_app {

// ---- The server: its state across a stop, its end ------------------------------------------

namespace {

// One key="value" of a line of the state file, where the value's quotes and backslashes are
// escaped with a backslash.
struct Field {
  // Both views point into the line that was parsed, so a Field is usable only while that text
  // lives.
  std::string_view key;
  std::string_view value;          // as written, escapes kept
  std::size_t begin = 0, end = 0;  // the span of ` key="value"` in the line
};

// Starts at the first space, so the line's leading word is no field. In `Job id="5"` the field id
// spans 3 to 10: from the space to one past the closing quote. Text that does not have the form
// ends the list, and the fields found so far are kept.
std::vector<Field> fieldsOf(std::string_view line) {
  std::vector<Field> fields;
  std::size_t at = line.find(' ');
  while (at != std::string_view::npos && at < line.size()) {
    const std::size_t keyStart = at + 1;
    const std::size_t equals = line.find("=\"", keyStart);
    if (equals == std::string_view::npos) break;
    std::size_t close = equals + 2;
    while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
    // No closing quote was found. A backslash as the last character moves `close` past the size,
    // hence >= and not ==.
    if (close >= line.size()) break;
    fields.push_back({line.substr(keyStart, equals - keyStart),
                      line.substr(equals + 2, close - equals - 2), at, close + 1});
    at = close + 1;
  }
  return fields;
}

// The whole value must be a decimal number: an empty one or "12a" counts as absent.
std::optional<int> numberOf(const std::vector<Field>& fields, std::string_view key) {
  for (const Field& field : fields) {
    if (field.key != key) continue;
    int value = 0;
    const auto [end, error] =
        std::from_chars(field.value.data(), field.value.data() + field.value.size(), value);
    if (error == std::errc() && end == field.value.data() + field.value.size()) return value;
  }
  return std::nullopt;
}

constexpr int kProcessing = IPP_JSTATE_PROCESSING, kStopped = IPP_JSTATE_STOPPED;

}  // namespace

// Copies the text line by line and changes only jobs that were processing or stopped: they become
// aborted, completed at `now`, and are added to `stopped`. With `now` at 1000, `Job id="7"
// state="5"` becomes `Job completed="1000" id="7" state="8"`.
std::string mendStateText(std::string_view text, std::time_t now,
                          std::vector<StoppedJob>& stopped) {
  std::string out;
  out.reserve(text.size() + 64);
  // Job lines do not name their printer; they belong to the last <Printer line before them. The id
  // is 0 when there was none or it had no readable id.
  int printer = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    // The newline stays part of the line, so a last line without one is copied without gaining
    // one.
    const std::size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::string_view line = text.substr(0, length);
    text.remove_prefix(length);
    if (line.starts_with("<Printer ")) printer = numberOf(fieldsOf(line), "id").value_or(0);
    if (!line.starts_with("Job ")) {
      out += line;
      continue;
    }
    const std::vector<Field> fields = fieldsOf(line);
    const std::optional<int> state = numberOf(fields, "state");
    const std::optional<int> job = numberOf(fields, "id");
    if (!state || !job || (*state != kProcessing && *state != kStopped)) {
      out += line;
      continue;
    }
    stopped.push_back({printer, *job});
    // The new completion time goes right after "Job" and an older one is left out in the loop, so
    // that the line ends up with one.
    std::string mended(line.substr(0, 3));
    mended += " completed=\"" + std::to_string(now) + "\"";
    // `from` marks the start of what is not yet copied. Whatever is not a field, the newline
    // included, passes through unchanged.
    std::size_t from = 3;
    for (const Field& field : fields) {
      mended += line.substr(from, field.begin - from);
      from = field.end;
      if (field.key == "completed") continue;
      if (field.key == "state") {
        mended += " state=\"" + std::to_string(IPP_JSTATE_ABORTED) + "\"";
      } else {
        mended += line.substr(field.begin, field.end - field.begin);
      }
    }
    mended += line.substr(from);
    out += mended;
  }
  return out;
}

// Deletes the listed attributes from one saved job file. True also means that there was nothing to
// delete; false means that the file could not be read or replaced, and then the original stays as
// it was.
bool stripReaddedAttributes(const std::string& ippFile) {
  static constexpr const char* kReadded[] = {
      "job-name", "job-originating-user-name", "job-id", "job-uri", "job-uuid", "job-printer-uri"};
  const int in = ::open(ippFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  ipp_t* ipp = ippNew();
  const bool read = ippReadFile(in, ipp) == IPP_STATE_DATA;
  ::close(in);
  bool found = false;
  for (const char* name : kReadded) {
    // Repeats because one name can stand in the file more than once.
    while (ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_ZERO)) {
      ippDeleteAttribute(ipp, attribute);
      found = true;
    }
  }
  bool ok = read;
  if (read && found) {
    // Written beside the original and renamed over it, so that a write that fails halfway never
    // touches the original.
    const std::string temp = ippFile + ".new";
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ok = out >= 0 && ippWriteFile(out, ipp) == IPP_STATE_DATA;
    // The close counts as well, since some file systems report a failed write only there.
    if (out >= 0) ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), ippFile.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
  }
  ippDelete(ipp);
  return ok;
}

// Has to run before PAPPL reads the spool and the state file. The returned jobs are those whose
// aborted state really reached the disk; sayWhyStopped takes this list.
std::vector<StoppedJob> mendStateBeforeLoad(const std::string& spool,
                                            const std::string& stateFile) {
  std::vector<StoppedJob> stopped;
  if (DIR* folder = ::opendir(spool.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string_view name = entry->d_name;
      if (name.starts_with("p") && name.ends_with(".ipp")) {
        stripReaddedAttributes(spool + "/" + std::string(name));
      }
    }
    ::closedir(folder);
  }
  std::FILE* file = std::fopen(stateFile.c_str(), "re");
  if (!file) return stopped;
  std::string text;
  char block[8192];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
    text.append(block, got);
  }
  std::fclose(file);
  const std::string mended = mendStateText(text, std::time(nullptr), stopped);
  // No job was under way, so the text is unchanged and the file is left alone.
  if (stopped.empty()) return stopped;
  const std::string temp = stateFile + ".new";
  std::FILE* out = std::fopen(temp.c_str(), "we");
  bool ok = out && std::fwrite(mended.data(), 1, mended.size(), out) == mended.size();
  // fclose writes out what is still buffered, so its result decides along with that of fwrite.
  if (out) ok = std::fclose(out) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), stateFile.c_str()) != 0) {
    ::unlink(temp.c_str());
    // The old file is still in place with the old job states, so there is no abort to explain.
    stopped.clear();
  }
  return stopped;
}

// Needs the system loaded, as it finds each printer and job by the ids from the state file; one
// that PAPPL does not know is skipped.
void sayWhyStopped(pappl_system_t* system, const std::vector<StoppedJob>& stopped,
                   const std::string& spool) {
  for (const StoppedJob& s : stopped) {
    pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, s.printerId, nullptr);
    pappl_job_t* job = printer ? papplPrinterFindJob(printer, s.jobId) : nullptr;
    if (!job) continue;
    papplJobSetMessage(job, "%s",
                       stoppedWhilePrinting(ledgerRecord(spool, s.printerId, s.jobId)).c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", papplJobGetMessage(job));
  }
}

// Saves under a temporary name and renames it, so that an interrupted write leaves the previous
// state whole. If either step fails, it writes straight to the state file. `data` must point to a
// std::string with that file's path.
bool saveStateWhole(pappl_system_t* system, void* data) {
  const std::string& stateFile = *static_cast<const std::string*>(data);
  const std::string temp = stateFile + ".new";
  if (papplSystemSaveState(system, temp.c_str()) &&
      ::rename(temp.c_str(), stateFile.c_str()) == 0) {
    return true;
  }
  ::unlink(temp.c_str());
  papplLog(system, PAPPL_LOGLEVEL_DEBUG, "The state is saved in place.");
  return papplSystemSaveState(system, stateFile.c_str());
}

namespace {

// Written by the signal thread and read on the tick; 0 means that no signal has come.
std::atomic<int> stopSignal{0};

struct Watch {
  const ServerWatch* files = nullptr;
  bool started = false;
};

// Resumes a printer that still has active jobs, but never one in the stopped state, which would
// undo the stop.
void resumeIdle(pappl_printer_t* printer, void*) {
  if (papplPrinterGetState(printer) != IPP_PSTATE_STOPPED &&
      papplPrinterGetNumberOfActiveJobs(printer) > 0) {
    papplPrinterResume(printer);
  }
}

// The jobs printing, gathered first: a job is cancelled under its printer's lock, which the
// walk of its jobs holds.
void addPrinting(pappl_job_t* job, void* data) {
  if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) {
    static_cast<std::vector<pappl_job_t*>*>(data)->push_back(job);
  }
}

void addPrinterPrinting(pappl_printer_t* printer, void* data) {
  // Starts at the first job, with 0 for no limit.
  papplPrinterIterateActiveJobs(printer, addPrinting, data, 1, 0);
}

void countPrinting(pappl_printer_t* printer, void* data) {
  if (papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING) ++*static_cast<int*>(data);
}

// Never returns. The jobs are cancelled and given up to three seconds to end before the state is
// saved, so that it records how they ended. A job still processing when the time is up is saved as
// such, and mendStateBeforeLoad marks it aborted at the next start.
[[noreturn]] void endServer(pappl_system_t* system, const ServerWatch& files) {
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping: the jobs printing are cancelled.");
  std::vector<pappl_job_t*> printing;
  papplSystemIteratePrinters(system, addPrinterPrinting, &printing);
  for (pappl_job_t* job : printing) papplJobCancel(job);
  // The cancel takes effect at the job's next write, and within a second on every device.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    int printing = 0;
    papplSystemIteratePrinters(system, countPrinting, &printing);
    if (printing == 0 || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string stateFile = files.stateFile;
  saveStateWhole(system, &stateFile);
  ::unlink(files.socketFile.c_str());
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopped.");
  // _exit runs no exit handlers and flushes no stdio buffers, so this has to come first.
  flushStandardError();
  // PAPPL's own end would wait on the jobs still to print; everything it would keep is kept.
  _exit(0);
}

bool onTick(pappl_system_t* system, void* data) {
  Watch& watch = *static_cast<Watch*>(data);
  // Points to the static state in watchServer. Only the timer uses it, so `started` needs no lock.
  if (!watch.started) {
    watch.started = true;
    papplSystemIteratePrinters(system, resumeIdle, nullptr);
  }
  // A signal is acted on here and not where it arrives, so that the shutdown runs as ordinary code
  // that may take locks and write files. The price is a delay of up to a tick.
  if (stopSignal.load() != 0 || papplSystemIsShutdown(system)) endServer(system, *watch.files);
  papplSystemCleanJobs(system);
  // True keeps the timer; false would remove it.
  return true;
}

}  // namespace

void catchStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  // Blocked before PAPPL makes its first thread, so that every thread of the server has them
  // blocked and this one alone takes them.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // Takes its own copy of the set, because the detached thread outlives this call. It only notes
  // the signal's number; onTick does the rest.
  std::thread([stops] {
    int signal = 0;
    while (sigwait(&stops, &signal) == 0) stopSignal.store(signal);
  }).detach();
}

// Lets advertisedFormats find the server's own socket; null until watchServer has run.
const ServerWatch* watched = nullptr;

// Keeps the address of `watch`, not a copy, so the caller's object must live as long as the server
// does.
void watchServer(pappl_system_t* system, const ServerWatch& watch) {
  watched = &watch;
  static Watch state;
  state.files = &watch;
  papplSystemAddTimerCallback(system, 0, 1, onTick, &state);
}

namespace {

// Only names the target inside the request; the connection itself goes through the socket file.
constexpr const char* kSystemUri = "ipp://localhost/ipp/system";

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// The caller hands the request to cupsDoRequest, which frees it.
ipp_t* systemRequest(ipp_op_t operation) {
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, kSystemUri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

// The printer's id in the system's list, or 0 when it has none of that name.
int printerIdOf(http_t* http, const std::string& name) {
  ipp_t* request = systemRequest(IPP_OP_GET_SYSTEM_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "system-configured-printers");
  const Ipp response(cupsDoRequest(http, request, "/ipp/system"));
  // A failed request gives a null response, which CUPS treats as having no attributes: the count
  // is 0 and so is the result.
  ipp_attribute_t* printers =
      ippFindAttribute(response.get(), "system-configured-printers", IPP_TAG_BEGIN_COLLECTION);
  for (int i = 0; i < ippGetCount(printers); ++i) {
    ipp_t* printer = ippGetCollection(printers, i);
    const char* named =
        ippGetString(ippFindAttribute(printer, "printer-name", IPP_TAG_ZERO), 0, nullptr);
    if (named && name == named) {
      return ippGetInteger(ippFindAttribute(printer, "printer-id", IPP_TAG_ZERO), 0);
    }
  }
  return 0;
}

}  // namespace

// Gives nothing when the command is not one for this function, so that the caller can take its
// usual way, and otherwise the exit status. The name is first turned into the printer's id, and
// the change is then asked for by that id.
std::optional<int> runByPrinterId(const std::string& baseName, const std::string& subCommand,
                                  const std::optional<std::string>& printer,
                                  const std::string& socketFile) {
  if ((subCommand != "delete" && subCommand != "default") || !printer || socketFile.empty() ||
      !serverOnSocket(socketFile)) {
    return std::nullopt;
  }
  const std::string shown = printable(*printer);
  http_t* http = httpConnect2(socketFile.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                              30000, nullptr);
  if (!http) {
    std::fprintf(stderr, "%s: cannot reach the server on %s: %s\n", baseName.c_str(),
                 socketFile.c_str(), cupsLastErrorString());
    return 1;
  }
  const int id = printerIdOf(http, *printer);
  if (id <= 0) {
    std::fprintf(stderr, "%s: no printer named '%s'\n", baseName.c_str(), shown.c_str());
    httpClose(http);
    return 1;
  }
  ipp_t* request = nullptr;
  if (subCommand == "delete") {
    request = systemRequest(IPP_OP_DELETE_PRINTER);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "printer-id", id);
  } else {
    request = systemRequest(IPP_OP_SET_SYSTEM_ATTRIBUTES);
    ippAddInteger(request, IPP_TAG_SYSTEM, IPP_TAG_INTEGER, "system-default-printer-id", id);
  }
  ippDelete(cupsDoRequest(http, request, "/ipp/system"));
  httpClose(http);
  // Read after the response is gone, since CUPS keeps the last status apart from it. Statuses up
  // to this one count as success.
  if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    std::fprintf(stderr, "%s: %s '%s': %s\n", baseName.c_str(),
                 subCommand == "delete" ? "cannot delete" : "cannot make the default",
                 shown.c_str(), printable(cupsLastErrorString()).c_str());
    return 1;
  }
  return 0;
}

namespace {

// The formats the printer advertises (document-format-supported), asked of the server itself
// once for each printer name and driver: PAPPL makes the list from its filters and the
// driver's, and gives it no other way. Empty when it cannot be asked.
std::vector<std::string> advertisedFormats(pappl_client_t* client, pappl_printer_t* printer) {
  static std::mutex lock;
  static std::map<std::string, std::vector<std::string>> known;
  const char* driver = papplPrinterGetDriverName(printer);
  // The driver is part of the key, so a printer given another driver is asked about afresh.
  const std::string key = std::string(papplPrinterGetName(printer)) + "\n" + (driver ? driver : "");
  {
    // Held for the map only, not during the request below, so a slow answer does not hold up other
    // clients.
    const std::lock_guard<std::mutex> hold(lock);
    if (const auto found = known.find(key); found != known.end()) return found->second;
  }
  if (!watched) return {};
  http_t* http = httpConnect2(watched->socketFile.c_str(), 0, nullptr, AF_UNSPEC,
                              HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  if (!http) return {};
  const std::string resource = papplClientGetURI(client);
  // The server calls itself here. answeredJobRequest lets this operation through without asking
  // for the formats, so the call does not repeat itself.
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               ("ipp://localhost" + resource).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "document-format-supported");
  const Ipp response(cupsDoRequest(http, request, resource.c_str()));
  httpClose(http);
  std::vector<std::string> formats;
  ipp_attribute_t* supported =
      ippFindAttribute(response.get(), "document-format-supported", IPP_TAG_MIMETYPE);
  for (int i = 0; i < ippGetCount(supported); ++i) {
    formats.emplace_back(ippGetString(supported, i, nullptr));
  }
  // An empty answer is not remembered, so a query that failed is tried again with the next job.
  if (!formats.empty()) {
    const std::lock_guard<std::mutex> hold(lock);
    known[key] = formats;
  }
  return formats;
}

std::atomic<std::uint64_t> jobSizeLimit{kDefaultMaxJobSize};

// Answers the request with `status`, the attributes named unsupported; a document that follows
// the request is read to its end first, so that the connection serves the client's next one,
// unless `unread`: the connection is then closed once answered.
bool answer(pappl_client_t* client, ipp_status_t status, const std::string& message,
            std::span<ipp_attribute_t* const> unsupported, bool unread = false) {
  // papplClientRespondIPPUnsupported would make the status attributes-or-values-not-supported.
  ipp_t* response = papplClientRespondIPP(client, status, "%s", message.c_str());
  // The attributes belong to the request, so the response gets copies, moved to the group in which
  // IPP lists what was unsupported.
  for (ipp_attribute_t* attribute : unsupported) {
    ipp_attribute_t* copy = ippCopyAttribute(response, attribute, 0);
    ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
  }
  const ipp_op_t operation = papplClientGetOperation(client);
  http_t* http = papplClientGetHTTP(client);
  // Has to be set before papplClientRespond sends the header fields.
  if (unread) httpSetField(http, HTTP_FIELD_CONNECTION, "close");
  if (!unread && (operation == IPP_OP_PRINT_JOB || operation == IPP_OP_SEND_DOCUMENT)) {
    char block[16384];
    while (httpRead2(http, block, sizeof block) > 0) {
    }
  }
  papplLogClient(client, PAPPL_LOGLEVEL_INFO, "%s %s (%s)", ippOpString(operation),
                 ippErrorString(status), printable(message).c_str());
  papplClientRespond(client, HTTP_STATUS_OK, nullptr, "application/ipp", 0,
                     ippLength(papplClientGetResponse(client)));
  if (unread) {
    // Sends what is still buffered before the socket is shut, or the client might never see the
    // answer.
    httpFlushWrite(http);
    ::shutdown(httpGetFd(http), SHUT_RDWR);
  }
  // True means answered, so callers can return this result as their own.
  return true;
}

// Whether the request says its document is larger than the limit: its body's length, or the
// job-k-octets the client states.
bool tooLarge(pappl_client_t* client, ipp_t* request, ipp_op_t operation) {
  const std::uint64_t limit = jobSizeLimit.load();
  ipp_attribute_t* stated = ippFindAttribute(request, "job-k-octets", IPP_TAG_INTEGER);
  // job-k-octets counts units of 1024 bytes. With a limit of 1000000, 976 (999424 bytes) passes
  // and 977 (1000448 bytes) does not. A negative number counts as 0, and the product is formed in
  // 64 bits.
  if (stated && static_cast<std::uint64_t>(std::max(0, ippGetInteger(stated, 0))) * 1024 > limit) {
    return true;
  }
  if (operation != IPP_OP_PRINT_JOB && operation != IPP_OP_SEND_DOCUMENT) return false;
  const off_t length = httpGetLength2(papplClientGetHTTP(client));
  // The body holds the IPP message as well as the document, so the message's length is added to
  // the limit. A length of 0 says nothing about the size.
  return length > 0 && static_cast<std::uint64_t>(length) > limit + ippLength(request);
}

}  // namespace

void setMaxJobSize(std::uint64_t maxJobSize) { jobSizeLimit.store(maxJobSize); }

// True means that the client has its answer and the request must go no further; false leaves it to
// PAPPL, perhaps with vendor values removed. Size is checked first, then format, then vendor
// values.
bool answeredJobRequest(pappl_client_t* client) {
  const ipp_op_t operation = papplClientGetOperation(client);
  ipp_t* request = papplClientGetRequest(client);
  if (!request) return false;
  if (operation == IPP_OP_CREATE_PRINTER) {
    ipp_attribute_t* name = ippFindAttribute(request, "printer-name", IPP_TAG_ZERO);
    const char* text = ippGetString(name, 0, nullptr);
    if (const std::string problem = text ? printerNameProblem(text) : ""; !problem.empty()) {
      ipp_attribute_t* const named[] = {name};
      return answer(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, problem, named);
    }
    return false;
  }
  if (operation != IPP_OP_PRINT_JOB && operation != IPP_OP_VALIDATE_JOB &&
      operation != IPP_OP_CREATE_JOB && operation != IPP_OP_SEND_DOCUMENT) {
    return false;
  }
  // Comes before the other checks because their answers would first read the whole document; this
  // one leaves it unread and closes the connection.
  if (tooLarge(client, request, operation)) {
    return answer(client, IPP_STATUS_ERROR_REQUEST_ENTITY,
                  "The document is larger than the server takes (max-job-size, " +
                      std::to_string(jobSizeLimit.load()) + " bytes).",
                  {}, true);
  }
  pappl_printer_t* printer = papplClientGetPrinter(client);
  ipp_attribute_t* format = ippFindAttribute(request, "document-format", IPP_TAG_ZERO);
  if (format && printer && ippGetGroupTag(format) == IPP_TAG_OPERATION) {
    const char* value = ippGetString(format, 0, nullptr);
    const std::vector<std::string> supported = advertisedFormats(client, printer);
    // An empty list means that the formats could not be learned, and no job is refused for that.
    if (!supported.empty() && (!value || !formatSupported(value, supported))) {
      ipp_attribute_t* const named[] = {format};
      return answer(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
                    "The printer does not print documents of type " +
                        printable(value ? value : "(none)") + ".",
                    named);
    }
  }
  if (operation == IPP_OP_SEND_DOCUMENT) return false;
  const std::vector<ipp_attribute_t*> unsupported = unsupportedVendorValues(request);
  if (unsupported.empty()) return false;
  // A client that asks for fidelity wants the job exactly as stated or not at all; when the
  // attribute is absent it counts as false.
  if (ippGetBoolean(ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_BOOLEAN), 0)) {
    std::string names;
    for (ipp_attribute_t* attribute : unsupported) {
      names += (names.empty() ? "" : ", ") + std::string(ippGetName(attribute));
    }
    return answer(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES,
                  "Unsupported value of " + names + ".", unsupported);
  }
  // Without fidelity the job goes on, and the values are taken out of the request before PAPPL
  // makes a job of it.
  for (ipp_attribute_t* attribute : unsupported) {
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Unsupported value of %s ignored.",
                   ippGetName(attribute));
    ippDeleteAttribute(request, attribute);
  }
  return false;
}

// ---- A job's run ------------------------------------------------------------------------

namespace {

struct Settled {
  bool printed;
};
// Markers known by their address: a job's data pointer refers to its run while that lasts and to
// one of these afterwards.
const Settled kPrinted{true}, kNotPrinted{false};

}  // namespace

std::optional<bool> settledOutcome(const JobSeam& job) {
  const void* data = job.data();
  if (data == &kPrinted) return true;
  if (data == &kNotPrinted) return false;
  return std::nullopt;
}

// Overwrites the pointer to the run, which runInProgress no longer gives after this. The
// const_cast only fits the pointer's type; nothing is written through it.
void settleOutcome(JobSeam& job, bool printed) {
  job.setData(const_cast<Settled*>(printed ? &kPrinted : &kNotPrinted));
}

void* runInProgress(const JobSeam& job) { return settledOutcome(job) ? nullptr : job.data(); }

// For 3 pages this gives 0 for Raster, 2 for PrintFile and 3 for Filter. The max keeps a job of 0
// pages from giving -1.
int impressionsLeftToAdd(PapplPath path, int pages) {
  switch (path) {
    case PapplPath::Raster:
      return 0;
    case PapplPath::PrintFile:
      return std::max(0, pages - 1);
    case PapplPath::Filter:
      break;
  }
  return pages;
}

DeviceTurn::DeviceTurn(const std::string& uri, const std::function<bool()>& canceled) {
  static std::mutex turnsLock;
  static std::map<std::string, std::shared_ptr<std::timed_mutex>> turns;
  {
    // Covers only the lookup. Waiting for a device with this lock held would stop jobs for every
    // other device too.
    const std::lock_guard<std::mutex> hold(turnsLock);
    std::shared_ptr<std::timed_mutex>& turn = turns[uri];
    if (!turn) turn = std::make_shared<std::timed_mutex>();
    turn_ = turn;
  }
  // Waits in steps of 100 ms so that a cancelled job gives up soon. It then returns with held_
  // unset, and the destructor leaves the mutex alone.
  while (!turn_->try_lock_for(std::chrono::milliseconds(100))) {
    if (canceled && canceled()) return;
  }
  held_ = true;
}

DeviceTurn::~DeviceTurn() {
  // A timed_mutex must be unlocked by the thread that locked it, so a DeviceTurn has to end on the
  // thread that made it.
  if (held_) turn_->unlock();
}

// The value comes back as text in IPP's spelling, or nothing when the driver has no such default.
// The attributes are the caller's to delete, so they are freed here once the text is copied.
std::optional<std::string> vendorDefault(pappl_printer_t* printer, std::string_view name) {
  ipp_t* attributes = papplPrinterGetDriverAttributes(printer);
  const std::string key = std::string(name) + "-default";
  std::optional<std::string> value;
  if (ipp_attribute_t* found = ippFindAttribute(attributes, key.c_str(), IPP_TAG_ZERO)) {
    char text[256];
    ippAttributeString(found, text, sizeof text);
    value = text;
  }
  ippDelete(attributes);
  return value;
}

// ---- The options sub-command ---------------------------------------------------------------

namespace {

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

Http connectTo(const std::string& host, int port,
               http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED) {
  // A host that begins with '/' is taken by CUPS as a domain socket's path, which is how one call
  // serves both the network and the socket file.
  return Http(httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, encryption, 1, 30000, nullptr));
}

// The resource path of a printer named on the command line, made as papplMainloop makes it: each
// space, control character and character that a path or URI would read otherwise becomes '_',
// with no two in a row and none at the end.
std::string printerResource(std::string_view printer) {
  // "My  Printer?" becomes /ipp/print/My_Printer: the second space adds nothing after the first
  // '_', and the one made from '?' is dropped at the end.
  std::string path = "/ipp/print/";
  for (const char c : printer) {
    // The cast keeps the bytes of UTF-8 letters, which are negative where char is signed and would
    // all compare as less than a space.
    const bool plain = static_cast<unsigned char>(c) > ' ' && c != '\x7F' &&
                       std::string_view("/\\'\"?#").find(c) == std::string_view::npos;
    const char out = plain ? c : '_';
    if (out == '_' && path.back() == '_') continue;
    path += out;
  }
  if (path.back() == '_') path.pop_back();
  return path;
}

}  // namespace

// Prints the listing for the printer at `printerUri` or, without one, for the named or default
// printer of the server on the socket. Returns the exit status.
int listVendorOptions(const std::string& baseName, const std::optional<std::string>& printer,
                      const std::optional<std::string>& printerUri, const std::string& socketFile) {
  const char* name = baseName.c_str();
  Http http;
  std::string uri;
  std::string resource;
  if (printerUri) {
    char scheme[32] = "", user[256] = "", host[256] = "", path[1024] = "";
    int port = 0;
    // A URI that cannot be split leaves `http` null, and the check below reports it as a server
    // out of reach.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, printerUri->c_str(), scheme, sizeof scheme, user,
                        sizeof user, host, sizeof host, &port, path,
                        sizeof path) >= HTTP_URI_STATUS_OK) {
      http = connectTo(host, port,
                       std::string_view(scheme) == "ipps" ? HTTP_ENCRYPTION_ALWAYS
                                                          : HTTP_ENCRYPTION_IF_REQUESTED);
    }
    uri = *printerUri;
    resource = path;
  } else {
    http = connectTo(socketFile, 0);
    // Without -d, PAPPL's default printer, which the server finds at /ipp/print itself.
    resource = printer ? printerResource(*printer) : "/ipp/print";
    char assembled[1024];
    httpAssembleURI(HTTP_URI_CODING_ALL, assembled, sizeof assembled, "ipp", nullptr, "localhost",
                    0, resource.c_str());
    uri = assembled;
  }
  if (!http) {
    std::fprintf(stderr, "%s: cannot reach the server for the text options: %s\n", name,
                 printable(cupsLastErrorString()).c_str());
    return 1;
  }
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  std::vector<std::string> wanted;
  for (const VendorAttribute& attribute : vendorAttributes()) {
    wanted.push_back(std::string(attribute.name) + "-default");
  }
  // Filled only when `wanted` is complete, since adding to that vector could move the strings
  // these pointers refer to.
  std::vector<const char*> names;
  for (const std::string& w : wanted) names.push_back(w.c_str());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(names.size()), nullptr, names.data());
  ipp_t* response = cupsDoRequest(http.get(), request, resource.c_str());
  if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    std::fprintf(stderr, "%s: cannot get the text options: %s\n", name,
                 printable(cupsLastErrorString()).c_str());
    ippDelete(response);
    return 1;
  }
  // The lookup reads `response` while the listing is being made, so the response is deleted only
  // afterwards.
  const std::string listing =
      vendorOptionsListing([&](std::string_view attribute) -> std::optional<std::string> {
        const std::string defaultName = std::string(attribute) + "-default";
        ipp_attribute_t* found = ippFindAttribute(response, defaultName.c_str(), IPP_TAG_ZERO);
        if (!found) return std::nullopt;
        char value[256];
        ippAttributeString(found, value, sizeof value);
        return std::string(value);
      });
  ippDelete(response);
  std::printf("\n%s", listing.c_str());
  return 0;
}

// ---- Localisation ------------------------------------------------------------------------

void addLocalisation(pappl_system_t* system, const char* path, const char* language,
                     const char* data) {
  // Adding the strings also makes them a resource served at `path`, so the removal has to come
  // second.
  papplSystemAddStringsData(system, path, language, data);
  papplSystemRemoveResource(system, path);
}

}  // namespace quill::printer_app
