// A raw network printer on the loopback address (the port-9100 kind): on a thread of its own it
// takes one connection at a time, reads it to the other end's end of file, keeps the bytes as one
// job and closes, then takes the next. Every wait has a time-out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quill::testing {

struct RawPrinterOptions {
  bool ipv6 = false;         // ::1 instead of 127.0.0.1
  int closeIdleAfterMs = 0;  // non-zero: close a connection that sent nothing for this long
};

class RawPrinter {
 public:
  explicit RawPrinter(RawPrinterOptions options = {});
  ~RawPrinter();
  RawPrinter(const RawPrinter&) = delete;
  RawPrinter& operator=(const RawPrinter&) = delete;

  // False when no listening socket could be made (IPv6 switched off on this machine).
  bool ok() const { return port_ != 0; }
  int port() const { return port_; }
  // "socket://127.0.0.1:PORT" or "socket://[::1]:PORT": the program's setting and, as it is, the
  // device URI of a CUPS queue in front of this printer.
  std::string setting() const;
  std::string deviceUri() const { return setting(); }

  // One entry per connection that has ended, in the order they ended, with all the bytes it
  // brought; a connection this printer closed (idle, or at stop()) counts too, with what it had.
  std::vector<std::string> jobs() const;
  // Whether at least n connections have ended within timeoutMs.
  bool waitForJobs(std::size_t n, int timeoutMs = 5000) const;
  // The connections accepted so far, open or ended.
  int connections() const;
  bool waitForConnections(int n, int timeoutMs = 5000) const;

  // Stops listening and drops the open connection, as a printer switched off: connections are
  // refused until start(), which listens again on the same port; false when it could not.
  void stop();
  bool start();
  bool restart() {
    stop();
    return start();
  }

 private:
  int listen();  // a listening socket on port_ (0: a free one), or -1
  void serve();  // the thread
  void finishJob();
  void wake() const;

  RawPrinterOptions options_;
  int port_ = 0;
  int wakeFd_ = -1;  // an eventfd: tells the thread to look at wanted_ and quit_
  // Owned by the thread once it runs.
  int listener_ = -1;
  int connection_ = -1;
  std::string bytes_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> jobs_;
  int connections_ = 0;
  bool wantListening_ = true;
  bool listening_ = false;
  int startRequests_ = 0;  // start() calls, and how many of them the thread has answered
  int startsAnswered_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace quill::testing
