// A raw network printer on 127.0.0.1 with a fault chosen by the test: it resets the connection
// after some bytes, never reads, is slow to close, or talks back before closing. On a thread of
// its own it takes one connection at a time and keeps what each brought as one job.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quill::testing {

struct NetworkFault {
  // Resets the connection (RST, not FIN) once this many bytes of it have arrived.
  std::size_t resetAfter = std::numeric_limits<std::size_t>::max();
  // Takes the connection and never reads nor closes it, until the next one comes.
  bool neverReads = false;
  // Once this many bytes have arrived: shuts its own side (the other end sees its end of file),
  // reads no more, and keeps the connection until the next one comes.
  std::size_t halfCloseAfter = std::numeric_limits<std::size_t>::max();
  // After the other end's end of file: waits this long, then closes.
  int closeDelayMs = 0;
  // Sent back once the connection is taken, before anything is read, as status chatter.
  std::string reply{};
  // A printer that stalls: once this many bytes have arrived, reads nothing for stallMs, then
  // reads on to the end of the connection.
  std::size_t stallAfter = std::numeric_limits<std::size_t>::max();
  int stallMs = 0;
  // A slow printer: reads at most readChunk bytes at a time, with this pause after each.
  int readPauseMs = 0;
  std::size_t readChunk = 65536;
  // Non-zero: the connection's SO_RCVBUF, so that the kernel holds few bytes for it.
  int receiveBuffer = 0;
  // How many connections, from the first, get the fault; the ones after are served well.
  int faultyConnections = std::numeric_limits<int>::max();
};

class FaultyPrinter {
 public:
  explicit FaultyPrinter(NetworkFault fault);
  ~FaultyPrinter();
  FaultyPrinter(const FaultyPrinter&) = delete;
  FaultyPrinter& operator=(const FaultyPrinter&) = delete;

  bool ok() const { return listener_ >= 0; }
  std::string setting() const;
  // One entry per connection that has ended, in order, with every byte it brought.
  std::vector<std::string> jobs() const;
  bool waitForJobs(std::size_t n, int timeoutMs = 5000) const;
  // How many of those connections the other end reset (ECONNRESET), in place of closing them.
  int resets() const;

 private:
  void serve();
  // Serves one connection; false when the printer is to stop.
  bool serveConnection(int connection, bool faulty);
  // Waits for `fd` to be readable, or for the stop: 1 readable, 0 the time ran out, -1 stop.
  int waitReadable(int fd, int timeoutMs) const;
  void finish(std::string job, bool reset = false);

  NetworkFault fault_;
  int listener_ = -1;
  int port_ = 0;
  int stopFd_ = -1;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> jobs_;
  int resets_ = 0;
  std::thread thread_;
};

}  // namespace quill::testing
