// A TCP listener on a loopback address (127.0.0.1 or ::1 only) standing for a network printer
// that takes raw bytes: the test reads what the printer got from the one connection it accepts.
// Every wait has a time-out and none hangs.
#pragma once

#include <cstddef>
#include <string>

namespace quill::testing {

struct ListenerOptions {
  bool ipv6 = false;      // ::1 instead of 127.0.0.1
  int receiveBuffer = 0;  // non-zero: SO_RCVBUF of the accepted connection, set before listen
  int backlog = 8;
  bool listen = true;  // false: only bound, so that a connect is refused until listen()
};

class LoopbackListener {
 public:
  explicit LoopbackListener(ListenerOptions options = {});
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // False when the address family is missing on this machine (IPv6 switched off).
  bool ok() const { return socket_ >= 0; }
  int port() const { return port_; }
  // "socket://127.0.0.1:PORT", "socket://[::1]:PORT", or with `host` in place of the address.
  std::string setting(const std::string& host = "") const;

  void listen(int backlog);
  // Takes the next connection into the queue; false when none came within waitMs.
  bool accept(int waitMs = 3000);
  // The bytes from the accepted connection: reads until count have arrived in all, the other end
  // closes, or nothing comes for quietMs.
  std::string read(std::size_t count, int quietMs = 1000);
  // Whether the other end has closed the connection, with no byte before the end, within waitMs.
  bool closedByPeer(int waitMs = 3000);
  // Closes the accepted connection, as a printer that drops it.
  void closeConnection();

 private:
  int socket_ = -1;
  int connection_ = -1;
  int port_ = 0;
  bool ipv6_ = false;
};

}  // namespace quill::testing
