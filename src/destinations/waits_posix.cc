#include "destinations/waits_posix.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/emergency_restore.h"

namespace quill {
namespace {

// The cancel phases under way and the bound of the innermost. Only the program's one thread
// waits, so plain values do.
int cancelPhases = 0;
DeadlineClock::time_point cancelDeadline = DeadlineClock::time_point::max();

thread_local ThreadStop* threadStop = nullptr;

}  // namespace

ThreadStop::ThreadStop(std::function<bool()> asked) : asked_(std::move(asked)), outer_(threadStop) {
  threadStop = this;
}

ThreadStop::~ThreadStop() { threadStop = outer_; }

bool ThreadStop::heard() {
  if (!stopped_ && asked_) stopped_ = asked_();
  return stopped_;
}

CancelPhase::CancelPhase(int boundMs) : outer_(cancelDeadline) {
  deadline_ = std::min(deadlineIn(boundMs), outer_);
  cancelDeadline = deadline_;
  ++cancelPhases;
}

CancelPhase::~CancelPhase() {
  --cancelPhases;
  cancelDeadline = outer_;
}

bool CancelPhase::active() { return cancelPhases > 0; }

DeadlineClock::time_point CancelPhase::bound() { return cancelDeadline; }

namespace {

bool threadStopHeard() { return threadStop && threadStop->heard(); }

}  // namespace

bool stopHeard() {
  return cancelPhases == 0 && (emergency::pendingStop() != 0 || threadStopHeard());
}

Waited waitFor(int fd, short events, DeadlineClock::time_point deadline) {
  const bool hearing = cancelPhases == 0;
  if (!hearing) deadline = std::min(deadline, cancelDeadline);
  for (;;) {
    if (hearing && (emergency::pendingStop() != 0 || threadStopHeard())) return Waited::Stop;
    // The stop's descriptor stays readable once a stop is flagged; poll skips a negative one.
    pollfd p[2] = {{fd, events, 0}, {hearing ? emergency::stopDescriptor() : -1, POLLIN, 0}};
    // A thread's own stop has no descriptor: it is asked again after a slice of the wait.
    const int waitMs =
        hearing && threadStop ? std::min(msLeft(deadline), kThreadStopCheckMs) : msLeft(deadline);
    const int ready = ::poll(p, 2, waitMs);
    if (ready < 0 && errno != EINTR) return Waited::Ready;  // for the caller's own call to say why
    if (ready > 0 && p[0].revents != 0) return Waited::Ready;
    if (ready == 0 && msLeft(deadline) == 0) return Waited::Timeout;
  }
}

// The watch's thread and what it shares with the caller, made at the first call watched.
struct DescriptorWatch::Watcher {
  std::mutex mutex;
  int fd = -1;  // the descriptor watched; -1 while no call is
  DeadlineClock::time_point deadline{};
  bool hearStops = false;
  unsigned long armed = 0;  // counts the calls watched, so that a wait sees a new one
  Waited cut = Waited::Ready;
  bool quit = false;
  int wake = -1;
  pthread_t thread{};

  void wakeUp() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake, &one, sizeof one);
  }
  static void* run(void* self) {
    static_cast<Watcher*>(self)->watch();
    return nullptr;
  }
  void watch() {
    for (;;) {
      DeadlineClock::time_point until = DeadlineClock::time_point::max();
      bool stops = false;
      unsigned long call = 0;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (quit) return;
        if (fd >= 0) {
          until = deadline;
          stops = hearStops;
          call = armed;
        }
      }
      pollfd p[2] = {{wake, POLLIN, 0}, {stops ? emergency::stopDescriptor() : -1, POLLIN, 0}};
      ::poll(p, 2, msLeft(until));
      std::uint64_t drained;
      [[maybe_unused]] const ssize_t ignored = ::read(wake, &drained, sizeof drained);
      const std::lock_guard<std::mutex> lock(mutex);
      if (fd < 0 || armed != call || call == 0) continue;
      const bool late = msLeft(deadline) == 0;
      if (late || (hearStops && emergency::pendingStop() != 0)) {
        ::shutdown(fd, SHUT_RDWR);
        cut = late ? Waited::Timeout : Waited::Stop;
        fd = -1;
      }
    }
  }
};

DescriptorWatch::DescriptorWatch() = default;

DescriptorWatch::~DescriptorWatch() {
  if (!watcher_) return;
  {
    const std::lock_guard<std::mutex> lock(watcher_->mutex);
    watcher_->quit = true;
  }
  watcher_->wakeUp();
  ::pthread_join(watcher_->thread, nullptr);
  ::close(watcher_->wake);
}

void DescriptorWatch::arm(int fd, DeadlineClock::time_point deadline) {
  if (fd < 0) return;
  if (!watcher_) {
    auto watcher = std::make_unique<Watcher>();
    watcher->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (watcher->wake < 0) return;
    // The thread takes no signal: every handler of the program runs on its main thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const int created = ::pthread_create(&watcher->thread, nullptr, &Watcher::run, watcher.get());
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (created != 0) {
      ::close(watcher->wake);
      return;
    }
    watcher_ = std::move(watcher);
  }
  {
    const std::lock_guard<std::mutex> lock(watcher_->mutex);
    watcher_->fd = fd;
    watcher_->deadline = std::min(deadline, cancelDeadline);
    watcher_->hearStops = cancelPhases == 0;
    watcher_->cut = Waited::Ready;
    ++watcher_->armed;
  }
  watcher_->wakeUp();
}

Waited DescriptorWatch::disarm() {
  if (!watcher_) return Waited::Ready;
  const std::lock_guard<std::mutex> lock(watcher_->mutex);
  watcher_->fd = -1;
  return std::exchange(watcher_->cut, Waited::Ready);
}

std::string durationWords(int ms) {
  if (ms < 1000) return std::to_string(ms) + " ms";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  const int tenths = (ms + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string notWithin(std::string_view what, int ms) {
  return std::string(what) + " within " + durationWords(ms);
}

namespace {

// One look-up, shared by the caller and the thread that makes it. Whichever side lets go last
// frees it.
struct Lookup {
  std::string host, port;
  addrinfo hints{};
  HostLookup lookup = nullptr;
  int wake = -1;  // an eventfd the thread writes once the answer is in
  // Set by the thread after status, error and result, which it never touches again.
  std::atomic<bool> done{false};
  int status = 0;
  int error = 0;  // the thread's own errno, for EAI_SYSTEM: the caller's says nothing of it
  addrinfo* result = nullptr;

  ~Lookup() {
    if (result) ::freeaddrinfo(result);
    if (wake >= 0) ::close(wake);
  }
};

void* lookUpOnThread(void* handed) {
  const std::unique_ptr<std::shared_ptr<Lookup>> owned(
      static_cast<std::shared_ptr<Lookup>*>(handed));
  Lookup& l = **owned;
  addrinfo* result = nullptr;
  l.status = l.lookup(l.host.c_str(), l.port.c_str(), &l.hints, &result);
  l.error = errno;
  l.result = result;
  l.done.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(l.wake, &one, sizeof one);
  return nullptr;
}

// What getaddrinfo's answer says, when it is no address.
void failedWith(HostAddresses& found, int status, int error) {
  found.outcome = HostAddresses::Outcome::Failed;
  if (status == EAI_SYSTEM) {
    found.error = error;
    found.why = std::strerror(error);
  } else {
    found.why = ::gai_strerror(status);
  }
}

}  // namespace

HostAddresses lookUpHost(const std::string& host, const std::string& port, bool numericOnly,
                         DeadlineClock::time_point deadline, HostLookup lookup) {
  HostAddresses found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: it drops ::1 on a machine whose only IPv6 address is the loopback one.
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  addrinfo* list = nullptr;
  // An address needs no resolver, and so no thread: it is read at once, whatever the deadline
  // or a stop.
  const int numeric = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (numeric == 0) {
    found.outcome = HostAddresses::Outcome::Found;
    found.list.reset(list);
    return found;
  }
  if (numericOnly) {
    failedWith(found, numeric, errno);
    return found;
  }

  auto shared = std::make_shared<Lookup>();
  shared->host = host;
  shared->port = port;
  shared->hints = hints;
  shared->hints.ai_flags = AI_NUMERICSERV;
  shared->lookup = lookup;
  shared->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared->wake < 0) {
    failedWith(found, EAI_SYSTEM, errno);
    return found;
  }
  // The thread takes no signal: every handler of the program runs on its main thread. A plain
  // pthread rather than std::thread, which would bring its error categories' initialisation into
  // every start of the program.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  auto* handed = new std::shared_ptr<Lookup>(shared);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int created = ::pthread_create(&thread, &attributes, lookUpOnThread, handed);
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (created != 0) {
    delete handed;
    failedWith(found, EAI_SYSTEM, created);
    return found;
  }

  switch (waitFor(shared->wake, POLLIN, deadline)) {
    case Waited::Ready:
      break;
    case Waited::Timeout:
      found.outcome = HostAddresses::Outcome::Timeout;
      return found;
    case Waited::Stop:
      found.outcome = HostAddresses::Outcome::Stop;
      return found;
  }
  if (!shared->done.load(std::memory_order_acquire)) {
    found.outcome = HostAddresses::Outcome::Timeout;
    return found;
  }
  if (shared->status != 0) {
    failedWith(found, shared->status, shared->error);
    return found;
  }
  found.outcome = HostAddresses::Outcome::Found;
  found.list.reset(std::exchange(shared->result, nullptr));
  return found;
}

}  // namespace quill
