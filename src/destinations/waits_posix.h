// Every blocking wait of a destination, and the one host look-up they all use. A wait ends at its
// deadline, when what it waits for is ready, or when a stop of the program is flagged (a signal
// taken while an emergency::StopDeferral lives), so that Ctrl-C is never held up by a printer;
// the one exception is the cancel that a stop itself asked for, which runs in a CancelPhase with
// a short bound of its own and hears no stop. Time-outs are worded here, one way for all.
#pragma once

#include <netdb.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/deadline.h"

namespace quill {

enum class Waited { Ready, Timeout, Stop };

// Waits until `fd` has one of `events` (POLLIN, POLLOUT), the deadline passes, or a stop is
// heard, whichever comes first; a descriptor that has failed or hung up counts as ready, for
// the caller to find out. fd < 0: a pause, which only the deadline or a stop ends. Inside a
// cancel phase the phase's deadline bounds it too, and a stop does not end it.
Waited waitFor(int fd, short events, DeadlineClock::time_point deadline);

// Whether a stop of the program is flagged and heard, or the thread's own stop (ThreadStop):
// never inside a cancel phase.
bool stopHeard();

// A stop of one thread's waits, besides the program's: while one lives, stopHeard() and every
// waitFor on its thread also end as at a stop once `asked` answers true, which is asked before
// each wait and at least every kThreadStopCheckMs during one. For a program of many threads (the
// printer application), where a job's cancel is no signal. Nests: the inner one is asked.
class ThreadStop {
 public:
  explicit ThreadStop(std::function<bool()> asked);
  ~ThreadStop();
  ThreadStop(const ThreadStop&) = delete;
  ThreadStop& operator=(const ThreadStop&) = delete;

  // Whether the stop has come; once it has, it stays.
  bool heard();

 private:
  std::function<bool()> asked_;
  ThreadStop* outer_;
  bool stopped_ = false;
};
inline constexpr int kThreadStopCheckMs = 100;

// While one lives, the waits belong to a cancel that must go ahead though a stop is flagged: none
// of them hears the stop, and none outlasts the phase's own short bound. Nests: an inner phase
// ends no later than the outer.
class CancelPhase {
 public:
  explicit CancelPhase(int boundMs);
  ~CancelPhase();
  CancelPhase(const CancelPhase&) = delete;
  CancelPhase& operator=(const CancelPhase&) = delete;

  // When the phase's bound runs out.
  DeadlineClock::time_point deadline() const { return deadline_; }
  // Whether a phase is under way.
  static bool active();
  // The bound of the phase under way; time_point::max() when none is.
  static DeadlineClock::time_point bound();

 private:
  DeadlineClock::time_point deadline_;
  DeadlineClock::time_point outer_;
};

// Bounds a call into a library that waits on a descriptor by clocks of its own, which no
// callback of ours ends: while a call is watched, a thread of the watch's shuts the descriptor
// down under it at the deadline, or at a stop outside a cancel phase, and whatever the library
// waits on ends at once. The descriptor is of no use after such a cut.
class DescriptorWatch {
 public:
  DescriptorWatch();
  ~DescriptorWatch();
  DescriptorWatch(const DescriptorWatch&) = delete;
  DescriptorWatch& operator=(const DescriptorWatch&) = delete;

  // From now until disarm(), fd is shut down at the deadline (a cancel phase's bound within one),
  // or at a stop unless a cancel phase is under way.
  void arm(int fd, DeadlineClock::time_point deadline);
  // Ends the watch: Timeout or Stop when it cut the descriptor meanwhile, else Ready.
  Waited disarm();

 private:
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
};

// How long a time-out is, as every message says it: "300 ms", "2 s", "1.5 s".
std::string durationWords(int ms);
// "did not answer within 2 s": what was not done, and in how long.
std::string notWithin(std::string_view what, int ms);

// getaddrinfo's shape; a test puts a resolver of its own in its place.
using HostLookup = int (*)(const char* host, const char* port, const addrinfo* hints,
                           addrinfo** result);

struct HostAddresses {
  enum class Outcome { Found, Failed, Timeout, Stop };
  Outcome outcome = Outcome::Failed;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list{nullptr, ::freeaddrinfo};
  std::string why;  // Failed: the resolver's words, or the system's for the look-up's own error
  int error = 0;    // Failed: that system error's errno, 0 when the resolver said no
};

// The stream addresses of `host` at the decimal `port`. An address (`numericOnly`: an IPv6
// address given in brackets, which is never a name) is read at once; a name is looked up on a
// thread of its own, waited for as every wait is: getaddrinfo has no time-out, and a resolver
// that never answers would hold the program for as long as its retries take. A look-up given up
// is left to finish on its thread, which frees what it used.
HostAddresses lookUpHost(const std::string& host, const std::string& port, bool numericOnly,
                         DeadlineClock::time_point deadline, HostLookup lookup = ::getaddrinfo);

}  // namespace quill
