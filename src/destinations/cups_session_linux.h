// One conversation with a CUPS scheduler or an IPP printer: a connection of our own, opened
// within a deadline, on which every libcups call that can block gives up at that deadline or at
// a stop signal (libcups's shared connection has a minute's wait of its own per try). Requests
// are built here by hand, so that what reaches the server is only what the destination names:
// the printer's URI without the user's password, the user's name.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "destinations/cups_library_linux.h"
#include "destinations/printer_destination.h"
#include "destinations/waits_posix.h"
#include "platform/deadline.h"
#include "platform/printer_port.h"

namespace quill {

// Where the requests go and as whom, worked out from the destination before any connection.
struct CupsTarget {
  bool scheduler = false;  // "cups:": the local or configured scheduler, the queue by name
  std::string host;        // a name, an address or a domain socket's path
  int port = 0;
  http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
  std::string queue;       // scheduler: the queue; empty for the default destination
  std::string printerUri;  // the printer-uri of every request: never with a password in it
  std::string resource;    // the HTTP path the requests are posted to
  std::string user;        // requesting-user-name, and the name given when a password is asked
  std::string password;    // from the address; only ever handed to libcups's password callback
  // How messages name the server: "the CUPS server /run/cups/cups.sock", "the printer at
  // 192.168.1.5:631".
  std::string serverName() const;
  // One server, whatever queue or path: the key under which unsettled jobs are remembered.
  std::string serverKey() const { return host + ":" + std::to_string(port); }
};

// The target a destination names; nothing, with why, when its address cannot be taken apart.
std::optional<CupsTarget> cupsTargetOf(const CupsLibrary& cups,
                                       const PrinterDestination& destination, std::string& why);

// A response of the server, freed with it.
class IppResponse {
 public:
  IppResponse() = default;
  IppResponse(const CupsLibrary* cups, ipp_t* response) : cups_(cups), response_(response) {}
  IppResponse(IppResponse&& other) noexcept
      : cups_(other.cups_), response_(std::exchange(other.response_, nullptr)) {}
  IppResponse& operator=(IppResponse&& other) noexcept;
  ~IppResponse();

  ipp_t* get() const { return response_; }
  explicit operator bool() const { return response_ != nullptr; }
  ipp_status_t status() const;
  // The first value of a text or keyword attribute; empty when it is missing.
  std::string text(const char* name) const;
  std::vector<std::string> keywords(const char* name) const;
  std::optional<int> integer(const char* name) const;
  std::optional<bool> boolean(const char* name) const;
  bool has(const char* name) const;

 private:
  const CupsLibrary* cups_ = nullptr;
  ipp_t* response_ = nullptr;
};

// Why a request brought no answer.
enum class Silence {
  None,     // it was answered
  Timeout,  // the deadline came first
  Stop,     // a signal that ends the program came first
  Lost,     // the connection failed or was closed
};

struct IppAnswer {
  IppResponse response;  // empty when the server gave none
  Silence silence = Silence::None;
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  std::string message;  // the server's status-message, or libcups's or our words

  bool answered() const { return silence == Silence::None && response; }
  bool ok() const { return answered() && status <= IPP_STATUS_OK_EVENTS_COMPLETE; }
};

// Whether the peer of a connection is this machine, where a password may go without TLS.
using PeerIsLocal = bool (*)(const CupsLibrary& cups, http_t* http);
// The loopback addresses, as libcups knows them.
bool peerOnThisMachine(const CupsLibrary& cups, http_t* http);

class CupsSession {
 public:
  // timeoutMs: the device time-out, as messages name it. peerIsLocal: the check above, which a
  // test replaces to stand a loopback printer for another machine; lookup, the host look-up.
  CupsSession(const CupsLibrary& cups, CupsTarget target, int timeoutMs,
              PeerIsLocal peerIsLocal = peerOnThisMachine, HostLookup lookup = ::getaddrinfo);
  ~CupsSession();
  CupsSession(const CupsSession&) = delete;
  CupsSession& operator=(const CupsSession&) = delete;

  // Connects within the deadline; false with why() when that fails. A password in the address
  // is refused here over a plain connection to another machine, before any request.
  bool connect(DeadlineClock::time_point deadline);
  void close();
  bool connected() const { return http_ != nullptr; }
  // Whether a stop signal, rather than the deadline or the server, ended the last wait.
  bool stopped() const { return silence_ == Silence::Stop; }
  // How the last wait ended.
  Silence silence() const { return silence_; }
  // Why the last connect() was refused, as the system says it (ECONNREFUSED); 0 when it was not.
  int connectError() const { return connectError_; }

  // A request with the operation attributes every request carries: charset, language,
  // printer-uri, requesting-user-name.
  ipp_t* newRequest(ipp_op_t operation) const;
  // The same for a request about one job, on the printer it was sent to.
  ipp_t* newJobRequest(ipp_op_t operation, const std::string& printerUri, int jobId) const;
  // Sends the request (freed here) and reads the answer, giving up at the deadline.
  IppAnswer exchange(ipp_t* request, DeadlineClock::time_point deadline);
  // Starts a request whose document follows (Send-Document); false with why() when the server
  // does not take it.
  bool beginDocument(ipp_t* request, DeadlineClock::time_point deadline);
  // Streams document bytes; false with why() when the connection fails or the deadline passes.
  bool writeDocument(const char* bytes, std::size_t size, DeadlineClock::time_point deadline,
                     bool flush);
  // Ends the document and reads the answer to its request.
  IppAnswer endDocument(DeadlineClock::time_point deadline);

  const CupsLibrary& library() const { return cups_; }
  const CupsTarget& target() const { return target_; }
  CupsTarget& target() { return target_; }
  const std::string& why() const { return why_; }
  int descriptor() const;

 private:
  static int keepWaiting(http_t* http, void* self);
  static const char* givePassword(const char* prompt, http_t* http, const char* method,
                                  const char* resource, void* self);
  void startWait(DeadlineClock::time_point deadline);
  // The end of the wait under way: its deadline, and a cancel phase's bound inside one.
  DeadlineClock::time_point waitDeadline() const;
  // Whether a password sent on the connection now would cross a network unencrypted.
  bool passwordWouldCrossInClear() const;
  // The reason of a wait that ended without an answer, in words.
  std::string silenceText() const;
  // Watch the libcups call about to be made, bounded by the wait's deadline; end the watch.
  void watchCall();
  void endWatch();
  // Closes a connection whose request went unanswered.
  void dropIfSilenced();
  IppAnswer answerOf(ipp_t* response);

  const CupsLibrary& cups_;
  CupsTarget target_;
  int timeoutMs_;
  PeerIsLocal peerIsLocal_;
  http_t* http_ = nullptr;
  DeadlineClock::time_point deadline_{};
  DeadlineClock::time_point waitStart_{};
  Silence silence_ = Silence::None;
  HostLookup lookup_;
  DescriptorWatch watch_;
  int passwordsGiven_ = 0;
  int connectError_ = 0;
  bool passwordWithheld_ = false;
  std::string why_;
};

// What the printer or queue says of itself, asked before a job or a check.
struct PrinterFacts {
  bool schedulerQueue = false;  // reports printer-type: a CUPS queue in front of a printer
  bool accepting = false;
  int state = 0;
  std::vector<std::string> reasons;
  std::string message;  // printer-state-message: also why a queue was set to reject jobs
  std::string info, makeAndModel, location;
  std::string documentFormat;  // raw, in the name the printer knows it by
  std::vector<std::string> usersAllowed, usersDenied;
};

// Finds the queue (the scheduler's default one when the destination names none) and asks it
// for its facts on the session, which is connected; why not when that fails.
std::optional<PrinterFault> findPrinter(CupsSession& session, DeadlineClock::time_point deadline,
                                        PrinterFacts& facts);

// The queue a client that names none prints to: LPDEST, then PRINTER (unless it is the
// traditional "lp"), then the scheduler's default, as every CUPS client finds it; why not when
// there is none or the scheduler does not say.
std::optional<PrinterFault> findDefaultQueue(CupsSession& session,
                                             DeadlineClock::time_point deadline,
                                             std::string& queue);

// The conditions of an answer that brought no job or no facts: a server that did not answer in
// time is a time-out, a user it refuses or a password it wants is write protection, anything
// else none (unavailable).
unsigned conditionsOfAnswer(const IppAnswer& answer);

// "a, b, c".
std::string joinedKeywords(const std::vector<std::string>& keywords);

// Whether `user` is among the names of a requesting-user-name-allowed or -denied list, as a
// name or as a member of a "@group" in it.
bool userIsListed(const std::string& user, const std::vector<std::string>& names);

}  // namespace quill
