/*
 * Runs a private cupsd out of a scratch folder, so that tests can print to real queues without
 * touching the machine's own. The constructor checks what the machine offers, writes the
 * configuration and launches the scheduler, which then listens on a socket in the folder and on a
 * loopback port. Queues are managed by the CUPS command-line tools, run with an environment that
 * points at that socket, while job states are read by a small IPP client here. Failures are not
 * thrown: why_ holds the reason, and missing_ marks those that lie with the machine.
 */
#include "support/cups_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "support/files.h"
#include "support/wait_until.h"

namespace quill::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr int kStartMs = 15000;  // cupsd answers in about 20 ms; a loaded machine may take longer
constexpr int kStopMs = 5000;    // SIGTERM to exit takes about 15 ms

// Rounds up, so 0.3 ms left gives 1 and a poll still sleeps instead of spinning. Once the end has
// passed it gives 0, which makes poll look once and return.
int msLeft(Clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

std::string describeStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) return std::string("signal ") + ::strsignal(WTERMSIG(waitStatus));
  return "wait status " + std::to_string(waitStatus);
}

// Whether user can pass through every folder down to path: the backends run as that user and
// open the job's file in the spool.
bool reachableBy(const passwd& user, const std::string& path) {
  // Asked in a child because the answer depends on the identity of the process that asks, and the
  // test must keep its own. Access to the path itself needs search permission on every folder
  // above it, so one call covers them all.
  return runInChild([&] { return ::access(path.c_str(), X_OK) == 0 ? 0 : 1; },
                    RunAs{user.pw_uid, user.pw_gid})
      .exited(0);
}

// --- A minimal IPP client: one request per connection, enough to read jobs' states without
// --- linking libcups into the tests (the program under test loads it itself, or must not).

constexpr std::uint8_t kOperationGroup = 0x01, kJobGroup = 0x02, kEndOfAttributes = 0x03;
constexpr std::uint8_t kInteger = 0x21, kEnum = 0x23, kUri = 0x45, kKeyword = 0x44, kName = 0x42,
                       kCharset = 0x47, kLanguage = 0x48;
constexpr std::uint16_t kGetJobAttributes = 0x0009, kGetJobs = 0x000A;

// IPP numbers go high byte first: 300 is written as 0x01 0x2C.
void put16(std::string& out, std::size_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// The caller must have checked that both bytes are there. The casts matter where char is signed: a
// byte of 0x80 or more would otherwise turn negative and spoil the high bits.
std::size_t get16(const std::string& s, std::size_t at) {
  return static_cast<std::size_t>(static_cast<std::uint8_t>(s[at]) << 8 |
                                  static_cast<std::uint8_t>(s[at + 1]));
}

std::uint32_t get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// Builds a request in the order it goes over the wire. The constructor writes the header and then
// charset and language, which IPP wants first in the operation group; the caller adds the target
// URI next and other attributes after it.
class IppRequest {
 public:
  explicit IppRequest(std::uint16_t operation) {
    // The length is given because the string holds a zero byte, at which the constructor without a
    // length would stop.
    body_ = std::string("\x02\x00", 2);  // IPP 2.0
    put16(body_, operation);
    body_ += std::string("\x00\x00\x00\x01", 4);  // request-id
    body_ += static_cast<char>(kOperationGroup);
    add(kCharset, "attributes-charset", "utf-8");
    add(kLanguage, "attributes-natural-language", "en");
  }
  // One attribute is its tag, the name's length, the name, the value's length and the value. An
  // empty name makes the value a further one of the attribute before it.
  void add(std::uint8_t tag, const std::string& name, const std::string& value) {
    body_ += static_cast<char>(tag);
    put16(body_, name.size());
    body_ += name;
    put16(body_, value.size());
    body_ += value;
  }
  // The empty names make job-state and job-name the second and third value of
  // requested-attributes, so these three lines must stay together and in this order.
  void addJobAttributesWanted() {
    add(kName, "requesting-user-name", "quillmnu-test");
    add(kKeyword, "requested-attributes", "job-id");
    add(kKeyword, "", "job-state");
    add(kKeyword, "", "job-name");
  }
  // Adds the end tag to a copy, so the request itself stays open for more attributes.
  std::string body() const { return body_ + static_cast<char>(kEndOfAttributes); }

 private:
  std::string body_;
};

// The job groups of an IPP response; a malformed response ends the list where it breaks.
std::vector<CupsJob> jobsIn(const std::string& r) {
  std::vector<CupsJob> jobs;
  std::size_t at = 8;  // version, status, request-id
  std::string name;
  bool inJob = false;
  while (at < r.size()) {
    const auto tag = static_cast<std::uint8_t>(r[at++]);
    if (tag == kEndOfAttributes) break;
    // Tags below 0x10 separate groups and carry no name or value, so the next byte is a tag again.
    // Every job group starts a new CupsJob; the attributes of other groups are stepped over.
    if (tag < 0x10) {  // a group begins
      inJob = tag == kJobGroup;
      if (inJob) jobs.emplace_back();
      continue;
    }
    if (at + 2 > r.size()) break;
    const std::size_t nameLength = get16(r, at);
    // Makes sure that the name and the two bytes of the value's length are both inside the
    // response before either is read.
    if (at + 2 + nameLength + 2 > r.size()) break;
    // A further value of the same attribute comes with an empty name, so the last name stays in
    // force.
    if (nameLength) name = r.substr(at + 2, nameLength);
    at += 2 + nameLength;
    const std::size_t valueLength = get16(r, at);
    at += 2;
    if (at + valueLength > r.size()) break;
    const std::string value = r.substr(at, valueLength);
    at += valueLength;
    if (!inJob) continue;
    // The tag and the length are checked too, since get32 reads four bytes without looking at the
    // size.
    if (name == "job-id" && tag == kInteger && valueLength == 4) {
      jobs.back().id = static_cast<int>(get32(value, 0));
    } else if (name == "job-state" && tag == kEnum && valueLength == 4) {
      jobs.back().state = static_cast<JobState>(get32(value, 0));
    } else if (name == "job-name" && tag == kName) {
      jobs.back().name = value;
    }
  }
  return jobs;
}

// One HTTP/1.0 POST of an IPP request; the response's IPP body, or "" when there was none in
// time. HTTP/1.0 keeps the answer unchunked and ends it with the connection.
std::string ippExchange(const sockaddr* address, socklen_t size, const std::string& request,
                        int timeoutMs) {
  // A single deadline covers connecting, sending and reading, so a slow step leaves less time for
  // the next.
  const auto end = after(timeoutMs);
  const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return "";
  std::string reply;
  bool sent = false;
  // The socket does not block, so a TCP connect may still be under way here. The first poll for
  // POLLOUT below waits for its outcome, and a failed connect then shows as an error from send.
  if (::connect(fd, address, size) == 0 || errno == EINPROGRESS) {
    const std::string http =
        "POST / HTTP/1.0\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
        "Content-Length: " +
        std::to_string(request.size()) + "\r\n\r\n" + request;
    std::size_t done = 0;
    while (done < http.size()) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, msLeft(end)) <= 0) break;
      // The kernel may take only part of the request, so done moves on by what it took. Without
      // MSG_NOSIGNAL, a server that closes early would end the test program with SIGPIPE.
      const ssize_t n = ::send(fd, http.data() + done, http.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    sent = done == http.size();
  }
  char buffer[16384];
  // Skipped unless the whole request went out. The end of the connection marks the end of the
  // answer, so only a read of 0 keeps what was gathered; a time-out or an error discards it.
  while (sent) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, msLeft(end)) <= 0) {
      reply.clear();  // no end in time: not an answer
      break;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      reply.clear();
      break;
    }
    if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::size_t headersEnd = reply.find("\r\n\r\n");
  // The server may answer with either version. Both prefixes are nine characters long, which puts
  // the status code at offset 9.
  if (reply.compare(0, 9, "HTTP/1.0 ") != 0 && reply.compare(0, 9, "HTTP/1.1 ") != 0) return "";
  if (reply.compare(9, 3, "200") != 0 || headersEnd == std::string::npos) return "";
  std::string body = reply.substr(headersEnd + 4);
  // Eight bytes are the fixed head of an IPP response, which jobsIn skips without a check.
  return body.size() >= 8 ? body : "";
}

std::string ippOverSocket(const std::string& path, const std::string& request, int timeoutMs) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The path needs room for its terminating zero as well, hence >= and the size() + 1 in the copy.
  if (path.size() >= sizeof a.sun_path) return "";
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return ippExchange(reinterpret_cast<sockaddr*>(&a), sizeof a, request, timeoutMs);
}

std::string ippOverPort(int port, const std::string& request, int timeoutMs) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return ippExchange(reinterpret_cast<sockaddr*>(&a), sizeof a, request, timeoutMs);
}

// Any answer to a request of the server as a whole shows that the scheduler serves requests.
std::string serverQuery() {
  IppRequest request(kGetJobs);
  request.add(kUri, "printer-uri", "ipp://localhost/");
  return request.body();
}

}  // namespace

std::ostream& operator<<(std::ostream& out, JobState state) {
  switch (state) {
    case JobState::kUnknown:
      return out << "unknown";
    case JobState::kPending:
      return out << "pending";
    case JobState::kHeld:
      return out << "held";
    case JobState::kProcessing:
      return out << "processing";
    case JobState::kStopped:
      return out << "stopped";
    case JobState::kCanceled:
      return out << "canceled";
    case JobState::kAborted:
      return out << "aborted";
    case JobState::kCompleted:
      return out << "completed";
  }
  // jobsIn casts the server's number without a check, so a value outside the enum gets this far
  // and is shown as its number.
  return out << "job-state " << static_cast<int>(state);
}

// Every early return leaves its reason in why_. Where missing_ is set as well, the machine lacks
// something that another try would not change, and start() refuses at once.
CupsServer::CupsServer(CupsServerOptions options) : options_(std::move(options)) {
  if (dir_.path().empty()) {
    why_ = "no scratch folder";
    return;
  }
  for (const char* tool : {kCupsd, "/usr/sbin/lpadmin", "/usr/bin/lp"}) {
    if (::access(tool, X_OK) != 0) {
      why_ = std::string(tool) + " is missing: install the Debian packages cups and cups-client";
      missing_ = true;
      return;
    }
  }
  if (server().size() >= sizeof(sockaddr_un::sun_path)) {
    why_ = "the socket path " + server() + " is too long: set TMPDIR to a shorter folder";
    missing_ = true;
    return;
  }
  if (::getuid() == 0) {
    // cupsd will not run its backends as root; as lp they must reach the job files in the folder.
    const passwd* lp = ::getpwnam("lp");
    if (lp == nullptr || ::getgrnam("lp") == nullptr) {
      why_ = "no user or group lp for cupsd's backends";
      missing_ = true;
      return;
    }
    ::chmod(folder().c_str(), 0711);
    // Mode 0711 lets others pass through this folder without listing it. The folders above are
    // left as they are, so a TMPDIR below a closed home folder fails here rather than later, in a
    // print job.
    if (!reachableBy(*lp, folder())) {
      why_ = "user lp, which runs cupsd's backends, cannot reach " + folder() +
             ": set TMPDIR to a folder that every user can pass through";
      missing_ = true;
      return;
    }
  }
  // The free port is only free when looked at: another process may take it before cupsd binds
  // it, and cupsd then runs on without it. Another port is tried then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each attempt writes the configuration again, because the port number stands in cupsd.conf.
    why_.clear();
    port_ = freeLoopbackPort();
    if (!writeConfiguration()) return;
    if (launch()) return;
    const std::string clash =
        "Unable to open listen socket for address 127.0.0.1:" + std::to_string(port_) +
        " - Address already in use";
    // Only a port clash is worth another attempt. The log also holds the attempts before this one,
    // so the message is matched with the current port in it.
    if (errorLog(1 << 20).find(clash) == std::string::npos) return;
    const std::string failure = why_;
    stop();
    why_ = failure;
  }
}

// The order matters: a process halted by SIGSTOP does not handle SIGTERM until it is continued, so
// stop() would wait out its whole time on a frozen cupsd.
CupsServer::~CupsServer() {
  thaw();
  stop();
}

// A frozen cupsd keeps its listening sockets, so the kernel can still take connections for it, but
// nobody answers them. The flag is set only once the signal has gone out, as thaw() relies on it.
bool CupsServer::freeze() {
  if (!cupsd_ || ::kill(cupsd_->pid(), SIGSTOP) != 0) return false;
  frozen_ = true;
  return true;
}

// Does nothing, successfully, when cupsd is not frozen, so the destructor can call it in any
// state.
bool CupsServer::thaw() {
  if (!frozen_) return true;
  frozen_ = false;
  return cupsd_ && ::kill(cupsd_->pid(), SIGCONT) == 0;
}

std::string CupsServer::ippUri(const std::string& queue) const {
  return "ipp://127.0.0.1:" + std::to_string(port_) + "/printers/" + queue;
}

// What a CUPS client needs to find this server and no other: the socket, a folder with a
// client.conf that names it, and an empty home, so that the user's own CUPS settings and default
// printer play no part.
std::vector<std::pair<std::string, std::string>> CupsServer::environment() const {
  return {{"CUPS_SERVER", server()},
          {"CUPS_SERVERROOT", dir_.file("client")},
          {"HOME", dir_.file("home")}};
}

// This is the tools' whole environment, not an addition to the test's own. With LC_ALL=C the tools
// answer in English, which lp() depends on when it looks for the job's number.
std::vector<std::string> CupsServer::commandEnvironment() const {
  std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C",
                                  "TMPDIR=" + folder()};
  for (const auto& [name, value] : environment()) env.push_back(name + "=" + value);
  return env;
}

// A printer that fails every job, saying the printer-state-reasons its device URI names
// ("fault:/media-empty-error"), as a backend does when the printer reports them.
constexpr char kFaultBackend[] = R"(#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct fault "Unknown" "a printer that fails every job"'
  exit 0
fi
echo "STATE: +${DEVICE_URI#fault:/}" >&2
exit 1
)";

// CUPS runs a backend without arguments to list its devices, and with them to print a job. The
// sixth argument, if there is one, is the job's file; otherwise cat reads standard input. The job
// is read to its end before the pause, whose length comes from the device URI: slow:/3 sleeps
// three seconds.
constexpr char kSlowBackend[] = R"(#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct slow "Unknown" "a printer that takes its time over every job"'
  exit 0
fi
echo "INFO: printing slowly" >&2
cat "${6:--}" >/dev/null
sleep "${DEVICE_URI#slow:/}"
exit 0
)";

// The machine's ServerBin, each entry linked, with the fault backend beside its backends.
bool CupsServer::writeServerBin() {
  const std::string bin = dir_.file("serverbin");
  const std::string system = "/usr/lib/cups";
  std::error_code error;
  // The calls that take an error code do not throw, and the code is not looked at: on a second
  // attempt the folder and links exist already, which is no failure.
  std::filesystem::create_directories(bin + "/backend", error);
  for (const auto& entry : std::filesystem::directory_iterator(system, error)) {
    const std::string name = entry.path().filename();
    // The backend folder must be a real one, not a link, or the two scripts would be written into
    // the machine's own folder.
    if (name != "backend") std::filesystem::create_symlink(entry.path(), bin + "/" + name, error);
  }
  for (const auto& entry : std::filesystem::directory_iterator(system + "/backend", error)) {
    std::filesystem::create_symlink(entry.path(),
                                    bin + "/backend/" + entry.path().filename().string(), error);
  }
  for (const auto& [name, script] : {std::pair{"fault", kFaultBackend}, {"slow", kSlowBackend}}) {
    const std::string path = bin + "/backend/" + name;
    std::ofstream(path) << script;
    // A stream creates files without execute permission, and cupsd could not run the scripts. This
    // call also fails if the script was never created.
    if (::chmod(path.c_str(), 0755) != 0) {
      why_ = "chmod " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool CupsServer::writeConfiguration() {
  const std::string d = folder();
  for (const char* sub : {"etc", "etc/ppd", "etc/ssl", "spool", "spool/tmp", "cache", "state",
                          "log", "home", "client"}) {
    const std::string path = d + "/" + sub;
    // The constructor may come through here up to three times, so folders that already exist are
    // accepted.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      why_ = "mkdir " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!writeServerBin()) return false;
  std::ofstream files(d + "/cups-files.conf");
  // Only root can hand the backends to another user; started by anyone else, cupsd and its
  // backends stay that user.
  if (::getuid() == 0) files << "User lp\nGroup lp\nSystemGroup root\n";
  files << "ServerRoot " << d << "/etc\n"
        << "RequestRoot " << d << "/spool\n"
        << "TempDir " << d << "/spool/tmp\n"
        << "CacheDir " << d << "/cache\n"
        << "StateDir " << d << "/state\n"
        << "ServerBin " << d << "/serverbin\n"
        << "DataDir /usr/share/cups\n"
        << "DocumentRoot /usr/share/cups/doc-root\n"
        << "AccessLog " << d << "/log/access_log\n"
        << "ErrorLog " << d << "/log/error_log\n"
        << "PageLog " << d
        << "/log/page_log\n"
        // An empty value is refused; the printcap stays in the folder too.
        << "Printcap " << d << "/printcap\n"
        << "FileDevice No\n";
  std::ofstream conf(d + "/cupsd.conf");
  conf << "LogLevel debug\n"
       << "MaxLogSize 0\n"  // never rotated: errorLog() shows the whole run
       << "Listen " << server() << "\n"
       << "Listen 127.0.0.1:" << port_ << "\n"
       << "ServerAlias *\n"
       << "Browsing No\n"
       << "BrowseLocalProtocols none\n"
       << "DefaultShared No\n"
       << "WebInterface No\n"
       << "DefaultAuthType None\n"
       << (options_.keepJobHistory ? "" : "PreserveJobHistory No\nPreserveJobFiles No\n")
       << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
       // Anyone may do anything and see every job's name: these tests' server has no other users.
       << "<Policy default>\n"
       << "  JobPrivateAccess all\n  JobPrivateValues none\n"
       << "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
       << options_.policyLimits << "\n"
       << "  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
       << "</Policy>\n";
  std::ofstream client(d + "/client/client.conf");
  client << "ServerName " << server() << "\n";
  // Closing writes out what is still buffered, so a full disk shows in the streams' state only
  // after this. Checked earlier, the three streams could still look good.
  files.close();
  conf.close();
  client.close();
  if (!files || !conf || !client) {
    why_ = "cannot write the configuration in " + d;
    return false;
  }
  return true;
}

// Succeeds only when cupsd answers on both the socket and the port. If it never started or has
// ended, cupsd_ is empty afterwards; if it runs but does not answer, cupsd_ is kept, and stop() or
// the destructor has to end it.
bool CupsServer::launch() {
  const std::string d = folder();
  // No system bus: cupsd as root would otherwise register every test queue with the machine's
  // colour manager. SIGTERM if the test ends first: cupsd then takes its queues down itself.
  cupsd_ = std::make_unique<ScriptRun>(ScriptOptions{
      .binary = kCupsd,
      .arguments = {"-f", "-c", d + "/cupsd.conf", "-s", d + "/cups-files.conf"},
      .onlyEnvironment =
          std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C",
                                   "HOME=" + d + "/home", "TMPDIR=" + d + "/spool/tmp",
                                   "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + d + "/no-bus"},
      .outputFile = d + "/cupsd.out",
      .deathSignal = SIGTERM});
  if (cupsd_->pid() < 0) {
    cupsd_.reset();
    why_ = "cupsd could not be started";
    return false;
  }

  const std::string query = serverQuery();
  std::optional<int> ended;
  const bool answers = waitUntil(
      [&] {
        // The wait is over when cupsd has ended or has answered, whichever comes first, so a bad
        // configuration is reported at once and not after kStartMs.
        ended = cupsd_->waitExit(0);
        return ended || !ippOverSocket(server(), query, 1000).empty();
      },
      kStartMs, [&] { cupsd_->waitExit(5); });
  // Must come before the look at answers, which is also true when cupsd has ended.
  if (ended) {
    cupsd_.reset();
    why_ = "cupsd ended with " + describeStatus(*ended) + ":\n" + readFile(d + "/cupsd.out") +
           errorLog(4000);
    return false;
  }
  if (!answers) {
    why_ = "cupsd did not answer on " + server() + " within " + std::to_string(kStartMs) +
           " ms:\n" + errorLog(4000);
    return false;
  }
  // An answer on the socket proves nothing about the port: cupsd runs on when it could not bind
  // it. The constructor's search for a port clash starts from this failure.
  if (ippOverPort(port_, query, 2000).empty()) {
    why_ = "cupsd does not answer on 127.0.0.1:" + std::to_string(port_) + ":\n" + errorLog(4000);
    return false;
  }
  return true;
}

// True when cupsd ended within kStopMs, or when there was none to stop. Either way cupsd_ is empty
// afterwards, so start() can launch a new one.
bool CupsServer::stop() {
  if (!cupsd_) return true;
  // cupsd's handler only sets a flag that its loop looks at before it sleeps: a SIGTERM that lands
  // just before the sleep waits for its end, a second or more later. Sent again, one lands in it.
  const bool clean = waitUntil([&] { return cupsd_->waitExit(0).has_value(); }, kStopMs,
                               [&] {
                                 cupsd_->signal(SIGTERM);
                                 cupsd_->waitExit(20);
                               });
  cupsd_.reset();
  return clean;
}

// Launches with the configuration the constructor wrote, so the port, the socket and the queues'
// URIs are the same as before a stop(). A server that is already running is left alone.
bool CupsServer::start() {
  if (cupsd_) return ok();
  if (missing_) return false;
  why_.clear();
  return launch();
}

RunningCommand startCommand(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment, bool withInput) {
  // An empty command gives a null handle, which finishCommand turns into a default result instead
  // of failing.
  if (argv.empty()) return nullptr;
  return std::make_unique<ScriptRun>(
      ScriptOptions{.binary = argv[0],
                    .arguments = std::vector<std::string>(argv.begin() + 1, argv.end()),
                    .stdinPipe = withInput,
                    .onlyEnvironment = environment,
                    .errorsWithOutput = true});
}

// The time limit counts from here and covers both handing over the input and waiting for the end:
// if the input takes 300 ms of 1000, about 700 remain. The handle is null afterwards, so a second
// call returns a default result.
CommandResult finishCommand(RunningCommand& command, int timeoutMs, const std::string& input) {
  CommandResult result;
  if (!command) return result;
  const auto end = after(timeoutMs);
  // A tool that has gone takes no more: what it said is its answer.
  if (!input.empty()) command->input(input, timeoutMs);
  const ScriptOutcome outcome = command->finish(msLeft(end));
  command.reset();
  result.output = outcome.out;
  result.status = outcome.status();
  // The signal is reported only for a tool that died of one by itself; after a time-out it is left
  // unset, so the two cases can be told apart. A negative wait status holds nothing to decode.
  if (outcome.waitStatus >= 0 && WIFSIGNALED(outcome.waitStatus) && !outcome.timedOut) {
    result.signal = WTERMSIG(outcome.waitStatus);
  }
  return result;
}

RunningCommand CupsServer::begin(
    const std::vector<std::string>& argv, bool withInput,
    const std::vector<std::pair<std::string, std::string>>& extraEnvironment) {
  std::vector<std::string> env = commandEnvironment();
  for (const auto& [name, value] : extraEnvironment) {
    // In place of the server's own value: a program takes the first of two.
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
    env.push_back(name + "=" + value);
  }
  return startCommand(argv, env, withInput);
}

CommandResult CupsServer::finish(RunningCommand& command, int timeoutMs, const std::string& input) {
  return finishCommand(command, timeoutMs, input);
}

CommandResult CupsServer::run(const std::vector<std::string>& argv, const std::string& input,
                              int timeoutMs) {
  // Standard input becomes a pipe only when there is something to send.
  RunningCommand command = begin(argv, !input.empty());
  return finish(command, timeoutMs, input);
}

// The server goes in right after the program's name, before the other options, so {"cancel", "7"}
// runs as cancel -h SOCKET 7. The list must therefore hold at least the program. What the tool
// said is kept in lastOutput_, whether it succeeded or not.
bool CupsServer::admin(std::vector<std::string> argv) {
  argv.insert(argv.begin() + 1, {"-h", server()});
  const CommandResult result = run(argv);
  lastOutput_ = result.output;
  return result.status == 0;
}

bool CupsServer::addRawQueue(const std::string& name, const std::string& deviceUri,
                             const std::vector<std::string>& lpadminOptions) {
  // Here -E follows -p and so enables the queue and lets it accept jobs; ahead of -p, lpadmin
  // would take it as a demand for encryption. The caller's options come last.
  std::vector<std::string> argv = {"lpadmin", "-p", name, "-E", "-v", deviceUri, "-m", "raw"};
  argv.insert(argv.end(), lpadminOptions.begin(), lpadminOptions.end());
  return admin(argv);
}

bool CupsServer::setDefault(const std::string& name) { return admin({"lpadmin", "-d", name}); }
bool CupsServer::reject(const std::string& name) { return admin({"cupsreject", name}); }
bool CupsServer::accept(const std::string& name) { return admin({"cupsaccept", name}); }
bool CupsServer::disable(const std::string& name) { return admin({"cupsdisable", name}); }
bool CupsServer::enable(const std::string& name) { return admin({"cupsenable", name}); }
bool CupsServer::cancel(int jobId) { return admin({"cancel", std::to_string(jobId)}); }

// Returns the new job's number, or 0 if lp failed or its answer was not recognised.
int CupsServer::lp(const std::string& queue, const std::string& bytes) {
  const CommandResult result = run({"lp", "-h", server(), "-d", queue, "-o", "raw"}, bytes);
  lastOutput_ = result.output;
  // "request id is QUEUE-ID (0 file(s))"
  const std::string lead = "request id is " + queue + "-";
  const std::size_t at = result.output.find(lead);
  if (result.status != 0 || at == std::string::npos) return 0;
  // The text searched for includes the queue's name, so hyphens in it do no harm: for queue a-b,
  // "request id is a-b-12 (0 file(s))" leaves atoi at "12 (0", and it stops at the space.
  return std::atoi(result.output.c_str() + at + lead.size());
}

JobState CupsServer::jobState(int jobId) const {
  IppRequest request(kGetJobAttributes);
  request.add(kUri, "job-uri", "ipp://localhost/jobs/" + std::to_string(jobId));
  request.addJobAttributesWanted();
  const std::vector<CupsJob> found = jobsIn(ippOverSocket(server(), request.body(), 2000));
  // No answer, a refusal and a job the server no longer knows all come out as kUnknown.
  return found.size() == 1 && found[0].id == jobId ? found[0].state : JobState::kUnknown;
}

std::vector<CupsJob> CupsServer::jobs(const std::string& queue) const {
  IppRequest request(kGetJobs);
  request.add(kUri, "printer-uri", "ipp://localhost/printers/" + queue);
  // Without this the server would list only jobs that have not ended yet.
  request.add(kKeyword, "which-jobs", "all");
  request.addJobAttributesWanted();
  std::vector<CupsJob> found = jobsIn(ippOverSocket(server(), request.body(), 2000));
  std::sort(found.begin(), found.end(),
            [](const CupsJob& a, const CupsJob& b) { return a.id < b.id; });
  // The list is in order of job number, the order in which the jobs were made. It is empty both
  // when the queue has no jobs and when the server did not answer in time.
  return found;
}

JobState CupsServer::waitJobEnded(int jobId, int timeoutMs) const {
  // There is no cheap way to be told, so ask often at first (a raw job takes about 20 ms), then
  // less often; each question is one local connection.
  JobState state = JobState::kUnknown;
  int pauseMs = 1;
  waitUntil(
      [&] {
        state = jobState(jobId);
        // Held and stopped jobs do not count as ended, since they can still go on. When the time
        // runs out, the caller gets the last state seen, so it must check which one came back.
        return state == JobState::kCompleted || state == JobState::kCanceled ||
               state == JobState::kAborted;
      },
      timeoutMs,
      [&] {
        ::poll(nullptr, 0, pauseMs);
        // The pauses run 1, 2, 4, 8, 16 and then 20 ms each.
        pauseMs = std::min(pauseMs * 2, 20);
      });
  return state;
}

std::string CupsServer::errorLog(std::size_t maxBytes) const {
  std::string log = readFile(dir_.file("log/error_log"));
  if (log.size() <= maxBytes) return log;
  log.erase(0, log.size() - maxBytes);
  // The cut can fall inside a line, so the rest of that line is dropped and "..." shows that the
  // beginning is gone. If no line end is left, the piece is returned as it is.
  const std::size_t line = log.find('\n');
  return "...\n" + (line == std::string::npos ? log : log.substr(line + 1));
}

// Binding to port 0 makes the kernel choose a free port, and getsockname tells which. The socket
// is closed before returning, so the number is not reserved for the caller. Returns 0 if a step
// fails.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace quill::testing
