#include "destinations/cups_session_linux.h"

#include <grp.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "destinations/waits_posix.h"
#include "platform/emergency_restore.h"

namespace quill {
namespace {

// How often a blocking libcups call hands control back to us to look at the deadline and the
// stop flag: the most a deadline or a signal can be overrun by.
constexpr double kWaitSliceSeconds = 0.1;

// The status a request failed with when the server answered it at the HTTP level with a
// refusal rather than with an IPP response: these are answers, not silence.
bool isHttpRefusal(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_FORBIDDEN || status == IPP_STATUS_ERROR_NOT_AUTHENTICATED ||
         status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
         status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED ||
         status == IPP_STATUS_ERROR_CUPS_UPGRADE_REQUIRED;
}

// The addresses of a host, in libcups's list form; libcups copies what it is given.
struct AddressList {
  http_addrlist_t* first = nullptr;
  AddressList() = default;
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;
  ~AddressList() {
    while (first) std::free(std::exchange(first, first->next));
  }
};

// The look-up's addresses as libcups takes them, those too long for its address type left out.
void toAddressList(const addrinfo* found, AddressList& addresses) {
  http_addrlist_t** tail = &addresses.first;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(http_addr_t)) continue;
    auto* node = static_cast<http_addrlist_t*>(std::calloc(1, sizeof(http_addrlist_t)));
    if (!node) break;
    std::memcpy(&node->addr, a->ai_addr, a->ai_addrlen);
    *tail = node;
    tail = &node->next;
  }
}

// Why a connection to the server cannot be made, as the system says it: libcups tells only "Host
// is down" once it has run out of addresses, whatever the reason. Asked by a connection of our
// own, made after libcups's failed and closed at once, within the deadline.
int connectionError(const std::string& host, const http_addrlist_t* addresses,
                    DeadlineClock::time_point deadline) {
  sockaddr_storage address{};
  socklen_t size = 0;
  if (host.starts_with('/')) {
    auto* local = reinterpret_cast<sockaddr_un*>(&address);
    if (host.size() >= sizeof local->sun_path) return ENAMETOOLONG;
    local->sun_family = AF_UNIX;
    std::memcpy(local->sun_path, host.c_str(), host.size() + 1);
    size = sizeof *local;
  } else if (addresses) {
    size = static_cast<socklen_t>(addresses->addr.addr.sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                                             : sizeof(sockaddr_in));
    std::memcpy(&address, &addresses->addr, size);
  } else {
    return EHOSTUNREACH;
  }
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 ? 0 : errno;
  if (error == EINPROGRESS || error == EAGAIN) {
    error = ETIMEDOUT;
    if (waitFor(fd, POLLOUT, deadline) == Waited::Ready) {
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    }
  }
  ::close(fd);
  return error;
}

}  // namespace

std::string CupsTarget::serverName() const {
  const std::string where = host.starts_with('/') ? host : host + ":" + std::to_string(port);
  return (scheduler ? "the CUPS server " : "the printer at ") + where;
}

std::optional<CupsTarget> cupsTargetOf(const CupsLibrary& cups,
                                       const PrinterDestination& destination, std::string& why) {
  CupsTarget target;
  if (destination.scheme == DestinationScheme::Cups) {
    // The server every CUPS client finds: CUPS_SERVER, then client.conf, then the local one.
    target.scheduler = true;
    target.host = cups.cupsServer();
    target.port = cups.ippPort();
    target.encryption = cups.cupsEncryption();
    target.queue = destination.queue;
    target.user = cups.cupsUser();
    target.resource = "/";
    return target;
  }
  // The user information is taken off here, at the address's last '@' (see splitUri): libcups
  // would end it at the first '/' or '@', and give a part of a password for the host.
  const std::string printerUri = withoutUserInfo(destination.uri);
  char scheme[32], userInfo[256], host[256], resource[1024];
  int port = 0;
  if (cups.httpSeparateURI(HTTP_URI_CODING_ALL, printerUri.c_str(), scheme, sizeof scheme, userInfo,
                           sizeof userInfo, host, sizeof host, &port, resource,
                           sizeof resource) < HTTP_URI_STATUS_OK) {
    why = "not a printer URI";
    return std::nullopt;
  }
  target.host = host;
  target.port = port;
  target.encryption =
      std::string_view(scheme) == "ipps" ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
  target.resource = resource[0] ? resource : "/";
  target.printerUri = printerUri;
  const std::string_view info = splitUri(destination.uri)->userInfo.value_or("");
  const std::size_t colon = info.find(':');
  target.user = percentDecoded(info.substr(0, colon));
  if (colon != std::string_view::npos) target.password = percentDecoded(info.substr(colon + 1));
  if (target.user.empty()) target.user = cups.cupsUser();
  return target;
}

IppResponse& IppResponse::operator=(IppResponse&& other) noexcept {
  if (this != &other) {
    if (response_) cups_->ippDelete(response_);
    cups_ = other.cups_;
    response_ = std::exchange(other.response_, nullptr);
  }
  return *this;
}

IppResponse::~IppResponse() {
  if (response_) cups_->ippDelete(response_);
}

ipp_status_t IppResponse::status() const {
  return response_ ? cups_->ippGetStatusCode(response_) : IPP_STATUS_ERROR_INTERNAL;
}

bool IppResponse::has(const char* name) const {
  return response_ && cups_->ippFindAttribute(response_, name, IPP_TAG_ZERO);
}

std::string IppResponse::text(const char* name) const {
  if (!response_) return "";
  ipp_attribute_t* attribute = cups_->ippFindAttribute(response_, name, IPP_TAG_ZERO);
  const char* value = attribute ? cups_->ippGetString(attribute, 0, nullptr) : nullptr;
  return value ? value : "";
}

std::vector<std::string> IppResponse::keywords(const char* name) const {
  std::vector<std::string> found;
  if (!response_) return found;
  ipp_attribute_t* attribute = cups_->ippFindAttribute(response_, name, IPP_TAG_ZERO);
  for (int i = 0; attribute && i < cups_->ippGetCount(attribute); ++i) {
    if (const char* keyword = cups_->ippGetString(attribute, i, nullptr)) found.push_back(keyword);
  }
  return found;
}

std::optional<int> IppResponse::integer(const char* name) const {
  if (!response_) return std::nullopt;
  ipp_attribute_t* attribute = cups_->ippFindAttribute(response_, name, IPP_TAG_ZERO);
  if (!attribute || cups_->ippGetCount(attribute) < 1) return std::nullopt;
  return cups_->ippGetInteger(attribute, 0);
}

std::optional<bool> IppResponse::boolean(const char* name) const {
  if (!response_) return std::nullopt;
  ipp_attribute_t* attribute = cups_->ippFindAttribute(response_, name, IPP_TAG_BOOLEAN);
  if (!attribute) return std::nullopt;
  return cups_->ippGetBoolean(attribute, 0) != 0;
}

bool peerOnThisMachine(const CupsLibrary& cups, http_t* http) {
  return cups.httpAddrLocalhost(cups.httpGetAddress(http));
}

CupsSession::CupsSession(const CupsLibrary& cups, CupsTarget target, int timeoutMs,
                         PeerIsLocal peerIsLocal, HostLookup lookup)
    : cups_(cups),
      target_(std::move(target)),
      timeoutMs_(timeoutMs),
      peerIsLocal_(peerIsLocal),
      lookup_(lookup) {
  // The name libcups gives with a password is its process-wide user.
  if (!target_.password.empty()) cups_.cupsSetUser(target_.user.c_str());
  cups_.cupsSetPasswordCB2(givePassword, this);
}

CupsSession::~CupsSession() {
  close();
  cups_.cupsSetPasswordCB2(givePassword, nullptr);
}

// libcups keeps clocks of its own in some waits: a second for a server to say "100 Continue"
// after each request, half a minute for a connection made again. Neither looks at the time-out
// callback, so a frozen server held every request a second past its time-out: the watch shuts
// the connection down under the call at the wait's end instead.
void CupsSession::watchCall() { watch_.arm(descriptor(), waitDeadline()); }

void CupsSession::endWatch() {
  const Waited cut = watch_.disarm();
  if (cut == Waited::Ready) return;
  if (silence_ == Silence::None || silence_ == Silence::Lost) {
    silence_ = cut == Waited::Timeout ? Silence::Timeout : Silence::Stop;
  }
}

void CupsSession::dropIfSilenced() {
  // A request left unanswered may still be answered later: the next request on the connection
  // would read that answer as its own.
  if (silence_ == Silence::Timeout || silence_ == Silence::Stop) close();
}

void CupsSession::close() {
  if (http_) cups_.httpClose(http_);
  http_ = nullptr;
}

int CupsSession::descriptor() const { return http_ ? cups_.httpGetFd(http_) : -1; }

int CupsSession::keepWaiting(http_t*, void* self) {
  auto* session = static_cast<CupsSession*>(self);
  if (stopHeard()) {
    session->silence_ = Silence::Stop;
    return 0;
  }
  if (msLeft(session->waitDeadline()) == 0) {
    session->silence_ = Silence::Timeout;
    return 0;
  }
  return 1;
}

const char* CupsSession::givePassword(const char*, http_t* http, const char*, const char*,
                                      void* self) {
  auto* session = static_cast<CupsSession*>(self);
  if (!session || http != session->http_ || session->target_.password.empty()) return nullptr;
  if (session->passwordWouldCrossInClear()) {
    session->passwordWithheld_ = true;
    return nullptr;
  }
  // libcups asks again as long as the server refuses; twice covers a stale digest nonce.
  if (++session->passwordsGiven_ > 2) return nullptr;
  return session->target_.password.c_str();
}

DeadlineClock::time_point CupsSession::waitDeadline() const {
  return std::min(deadline_, CancelPhase::bound());
}

void CupsSession::startWait(DeadlineClock::time_point deadline) {
  deadline_ = deadline;
  silence_ = Silence::None;
}

std::string CupsSession::silenceText() const {
  switch (silence_) {
    case Silence::Timeout:
      return notWithin(target_.serverName() + " did not answer", timeoutMs_);
    case Silence::Stop:
      return "stopped by a signal";
    case Silence::Lost:
    case Silence::None:
      break;
  }
  // libcups leaves errno's words behind, which after a closed connection say "Success".
  const std::string error = cups_.cupsLastErrorString() ? cups_.cupsLastErrorString() : "";
  return "the connection to " + target_.serverName() +
         (error.empty() || error == "Success" ? " was closed without an answer"
                                              : " failed: " + error);
}

// Never in clear over a network: only to this machine, or inside TLS.
bool CupsSession::passwordWouldCrossInClear() const {
  return !cups_.httpIsEncrypted(http_) && !peerIsLocal_(cups_, http_);
}

bool CupsSession::connect(DeadlineClock::time_point deadline) {
  close();
  passwordsGiven_ = 0;
  connectError_ = 0;
  startWait(deadline);
  const DeadlineClock::time_point end = waitDeadline();
  // TLS is started once the connection has our time-out: libcups's own handshake would wait on
  // a printer that never answers for as long as the system lets it.
  const bool tls = target_.encryption == HTTP_ENCRYPTION_ALWAYS ||
                   target_.encryption == HTTP_ENCRYPTION_REQUIRED;
  // A domain socket needs no look-up; any other host is looked up here, within the deadline,
  // as libcups's own look-up has no time-out at all.
  AddressList addresses;
  if (!target_.host.starts_with('/')) {
    const HostAddresses found =
        lookUpHost(target_.host, std::to_string(target_.port), false, waitDeadline(), lookup_);
    switch (found.outcome) {
      case HostAddresses::Outcome::Found:
        toAddressList(found.list.get(), addresses);
        break;
      case HostAddresses::Outcome::Timeout:
        silence_ = Silence::Timeout;
        why_ = notWithin("the look-up of " + target_.host + " did not answer", timeoutMs_);
        return false;
      case HostAddresses::Outcome::Stop:
        silence_ = Silence::Stop;
        why_ = silenceText();
        return false;
      case HostAddresses::Outcome::Failed:
        silence_ = Silence::Lost;
        why_ = "no address for " + target_.host + ": " + found.why;
        return false;
    }
    if (!addresses.first) {
      silence_ = Silence::Lost;
      why_ = "no address for " + target_.host + " of a kind this machine can reach";
      return false;
    }
  }
  if (msLeft(end) > 0 && !stopHeard()) {
    // libcups looks at the cancel flag between the slices of its wait for the connection; a
    // cancel phase goes ahead whatever the flag says.
    http_ = cups_.httpConnect2(target_.host.c_str(), target_.port, addresses.first, AF_UNSPEC,
                               tls ? HTTP_ENCRYPTION_IF_REQUESTED : target_.encryption, 1,
                               std::max(msLeft(end), 1),
                               CancelPhase::active() ? nullptr : emergency::stopFlag());
  }
  if (!http_) {
    silence_ = stopHeard() ? Silence::Stop : msLeft(end) == 0 ? Silence::Timeout : Silence::Lost;
    if (silence_ != Silence::Lost) {
      why_ = silenceText();
      return false;
    }
    connectError_ = connectionError(target_.host, addresses.first, end);
    if (connectError_ == ECONNREFUSED || connectError_ == ENOENT) {
      // Nothing listens there: most often the scheduler or the printer is not started.
      why_ = target_.serverName() + " is not running (" +
             (connectError_ == ENOENT ? "no such socket" : "connection refused") + ")";
    } else {
      why_ = "cannot connect to " + target_.serverName() + ": " +
             (connectError_ != 0 ? std::strerror(connectError_) : cups_.cupsLastErrorString());
    }
    return false;
  }
  cups_.httpSetTimeout(http_, kWaitSliceSeconds, keepWaiting, this);
  int encrypted = 0;
  if (tls) {
    watchCall();
    encrypted = cups_.httpEncryption(http_, target_.encryption);
    endWatch();
  }
  if (encrypted != 0) {
    if (silence_ == Silence::None) silence_ = Silence::Lost;
    why_ = silence_ == Silence::Lost
               ? "no TLS session with " + target_.serverName() + ": " + cups_.cupsLastErrorString()
               : silenceText();
    close();
    return false;
  }
  if (!target_.password.empty() && passwordWouldCrossInClear()) {
    why_ = "the address holds a password, which would cross the network in clear: use ipps://";
    close();
    return false;
  }
  return true;
}

ipp_t* CupsSession::newRequest(ipp_op_t operation) const {
  ipp_t* request = cups_.ippNewRequest(operation);
  if (!target_.printerUri.empty()) {
    cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                       target_.printerUri.c_str());
  }
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     target_.user.c_str());
  return request;
}

ipp_t* CupsSession::newJobRequest(ipp_op_t operation, const std::string& printerUri,
                                  int jobId) const {
  ipp_t* request = cups_.ippNewRequest(operation);
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     printerUri.c_str());
  cups_.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     target_.user.c_str());
  return request;
}

IppAnswer CupsSession::answerOf(ipp_t* response) {
  IppAnswer answer;
  answer.response = IppResponse(&cups_, response);
  if (response) {
    answer.status = answer.response.status();
    answer.message = answer.response.text("status-message");
    if (answer.message.empty()) answer.message = cups_.cupsLastErrorString();
    return answer;
  }
  answer.status = cups_.cupsLastError();
  if (silence_ == Silence::None && !isHttpRefusal(answer.status)) silence_ = Silence::Lost;
  answer.silence = silence_;
  if (passwordWithheld_) {
    answer.message =
        "the server wants a password, which would cross the network in clear: use ipps://";
  } else if (silence_ == Silence::None) {
    answer.message = cups_.cupsLastErrorString();
  } else {
    answer.message = silenceText();
  }
  return answer;
}

IppAnswer CupsSession::exchange(ipp_t* request, DeadlineClock::time_point deadline) {
  if (!http_) {
    // Closed after a request went unanswered: the silence is what the caller is to hear of.
    cups_.ippDelete(request);
    IppAnswer answer;
    const bool silenced = silence_ == Silence::Timeout || silence_ == Silence::Stop;
    answer.silence = silenced ? silence_ : Silence::Lost;
    answer.message = silenced       ? silenceText()
                     : why_.empty() ? "not connected to " + target_.serverName()
                                    : why_;
    return answer;
  }
  startWait(deadline);
  if (msLeft(waitDeadline()) == 0) {
    // Past its deadline a request is not sent at all.
    cups_.ippDelete(request);
    silence_ = stopHeard() ? Silence::Stop : Silence::Timeout;
    IppAnswer answer;
    answer.silence = silence_;
    answer.message = silenceText();
    return answer;
  }
  watchCall();
  ipp_t* response = cups_.cupsDoRequest(http_, request, target_.resource.c_str());
  endWatch();
  IppAnswer answer = answerOf(response);
  dropIfSilenced();
  return answer;
}

bool CupsSession::beginDocument(ipp_t* request, DeadlineClock::time_point deadline) {
  startWait(deadline);
  http_status_t status = HTTP_STATUS_ERROR;
  if (http_) {
    watchCall();
    status = cups_.cupsSendRequest(http_, request, target_.resource.c_str(), CUPS_LENGTH_VARIABLE);
    endWatch();
  }
  cups_.ippDelete(request);
  if (status == HTTP_STATUS_CONTINUE && silence_ == Silence::None) return true;
  if (silence_ == Silence::None && !isHttpRefusal(cups_.cupsLastError())) silence_ = Silence::Lost;
  why_ = silence_ == Silence::None ? cups_.cupsLastErrorString() : silenceText();
  dropIfSilenced();
  return false;
}

bool CupsSession::writeDocument(const char* bytes, std::size_t size,
                                DeadlineClock::time_point deadline, bool flush) {
  startWait(deadline);
  bool written = false;
  if (http_) {
    watchCall();
    written = cups_.cupsWriteRequestData(http_, bytes, size) == HTTP_STATUS_CONTINUE &&
              (!flush || cups_.httpFlushWrite(http_) >= 0);
    endWatch();
  }
  if (written && silence_ == Silence::None) return true;
  if (silence_ == Silence::None) silence_ = Silence::Lost;
  why_ = silenceText();
  dropIfSilenced();
  return false;
}

IppAnswer CupsSession::endDocument(DeadlineClock::time_point deadline) {
  startWait(deadline);
  if (!http_) return exchange(nullptr, deadline);
  watchCall();
  ipp_t* response = cups_.cupsGetResponse(http_, target_.resource.c_str());
  endWatch();
  IppAnswer answer = answerOf(response);
  dropIfSilenced();
  return answer;
}

}  // namespace quill

namespace quill {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::optional<PrinterFault> findDefaultQueue(CupsSession& session,
                                             DeadlineClock::time_point deadline,
                                             std::string& queue) {
  if (const std::optional<DefaultQueueSetting> named = defaultQueueSetting()) {
    queue = named->value.substr(0, named->value.find('/'));
    return std::nullopt;
  }
  ipp_t* request = session.newRequest(IPP_OP_CUPS_GET_DEFAULT);
  const IppAnswer answer = session.exchange(request, deadline);
  if (answer.ok()) queue = answer.response.text("printer-name");
  if (!queue.empty()) return std::nullopt;
  if (answer.status == IPP_STATUS_ERROR_NOT_FOUND || answer.ok()) {
    return PrinterFault{0, 0, "no default destination", FaultCause::NoSuchQueue};
  }
  return PrinterFault{conditionsOfAnswer(answer), 0, answer.message};
}

std::string joinedKeywords(const std::vector<std::string>& keywords) {
  std::string text;
  for (const std::string& k : keywords) text += (text.empty() ? "" : ", ") + k;
  return text;
}

unsigned conditionsOfAnswer(const IppAnswer& answer) {
  if (answer.silence == Silence::Timeout) return kNotReady;
  switch (answer.status) {
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
    case IPP_STATUS_ERROR_CUPS_UPGRADE_REQUIRED:
      return kWriteProtected;
    default:
      return 0;
  }
}

bool userIsListed(const std::string& user, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name == user || name == "all") return true;
    if (!name.starts_with('@')) continue;
    const group* g = ::getgrnam(name.c_str() + 1);
    const passwd* p = ::getpwnam(user.c_str());
    if (!g) continue;
    if (p && p->pw_gid == g->gr_gid) return true;
    for (char** member = g->gr_mem; member && *member; ++member) {
      if (user == *member) return true;
    }
  }
  return false;
}

std::optional<PrinterFault> findPrinter(CupsSession& session, DeadlineClock::time_point deadline,
                                        PrinterFacts& facts) {
  CupsTarget& target = session.target();
  if (target.scheduler) {
    if (target.queue.empty()) {
      if (auto refused = findDefaultQueue(session, deadline, target.queue)) return refused;
    }
    // The scheduler finds the queue by the name at the end of the path, whatever the host.
    target.printerUri = "ipp://localhost/printers/" + target.queue;
    target.resource = "/printers/" + target.queue;
  }
  static const char* const kWanted[] = {"printer-type",
                                        "printer-make-and-model",
                                        "printer-location",
                                        "printer-is-accepting-jobs",
                                        "printer-state",
                                        "printer-state-reasons",
                                        "printer-state-message",
                                        "printer-info",
                                        "document-format-supported",
                                        "requesting-user-name-allowed",
                                        "requesting-user-name-denied"};
  ipp_t* request = session.newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  session.library().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                                  "requested-attributes", static_cast<int>(std::size(kWanted)),
                                  nullptr, kWanted);
  const IppAnswer answer = session.exchange(request, deadline);
  if (!answer.ok()) {
    if (answer.status == IPP_STATUS_ERROR_NOT_FOUND) {
      return PrinterFault{0, 0,
                          target.scheduler ? "no such queue: " + target.queue
                                           : "no such printer: " + answer.message,
                          FaultCause::NoSuchQueue};
    }
    return PrinterFault{conditionsOfAnswer(answer), 0, answer.message};
  }
  const IppResponse& r = answer.response;
  facts.schedulerQueue = r.has("printer-type");
  facts.accepting = r.boolean("printer-is-accepting-jobs").value_or(true);
  facts.state = r.integer("printer-state").value_or(0);
  facts.reasons = r.keywords("printer-state-reasons");
  std::erase(facts.reasons, "none");
  facts.message = r.text("printer-state-message");
  facts.info = r.text("printer-info");
  facts.makeAndModel = r.text("printer-make-and-model");
  facts.location = r.text("printer-location");
  facts.usersAllowed = r.keywords("requesting-user-name-allowed");
  facts.usersDenied = r.keywords("requesting-user-name-denied");
  const std::vector<std::string> formats = r.keywords("document-format-supported");
  facts.documentFormat = contains(formats, CUPS_FORMAT_RAW) || formats.empty()
                             ? CUPS_FORMAT_RAW
                             : "application/octet-stream";
  return std::nullopt;
}

}  // namespace quill
