/*
 * Gives a test a loopback TCP endpoint that it drives step by step from its own thread. The
 * constructor binds a port and may leave it not listening, so that connections are refused until
 * listen is called. After that, accept takes one connection, and read and closedByPeer act on it
 * until it is closed or replaced.
 */
#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace quill::testing {

LoopbackListener::LoopbackListener(ListenerOptions options) : ipv6_(options.ipv6) {
  const int fd = ::socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Any failure from here on leaves socket_ at -1 and port_ unset.
  if (fd < 0) return;
  if (options.receiveBuffer) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
  }
  sockaddr_storage address{};
  socklen_t size = 0;
  if (ipv6_) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    size = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof *a;
  }
  // Port 0: the kernel picks a free one, so parallel tests never meet.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return;
  }
  port_ = ntohs(ipv6_ ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  socket_ = fd;
  if (options.listen) listen(options.backlog);
}

LoopbackListener::~LoopbackListener() {
  closeConnection();
  if (socket_ >= 0) ::close(socket_);
}

std::string LoopbackListener::setting(const std::string& host) const {
  // An IPv6 address needs the brackets to keep its colons apart from the one before the port.
  const std::string h = !host.empty() ? host : ipv6_ ? "[::1]" : "127.0.0.1";
  return "socket://" + h + ":" + std::to_string(port_);
}

void LoopbackListener::listen(int backlog) {
  if (::listen(socket_, backlog) != 0) ADD_FAILURE() << "listen: " << errno;
}

bool LoopbackListener::accept(int waitMs) {
  pollfd p{socket_, POLLIN, 0};
  if (::poll(&p, 1, waitMs) <= 0) return false;
  // The old connection is dropped only once a new one is waiting, so a timeout leaves it usable.
  closeConnection();
  connection_ = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  return connection_ >= 0;
}

std::string LoopbackListener::read(std::size_t count, int quietMs) {
  std::string bytes;
  char buffer[65536];
  while (connection_ >= 0 && bytes.size() < count) {
    pollfd p{connection_, POLLIN, 0};
    // quietMs limits each gap, not the whole read: with 100, bytes arriving every 80 ms keep it
    // going until count is reached. A timeout, end of file or error returns what has come so far.
    if (::poll(&p, 1, quietMs) <= 0) break;
    const ssize_t n = ::read(connection_, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n <= 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

bool LoopbackListener::closedByPeer(int waitMs) {
  if (connection_ < 0) return false;
  pollfd p{connection_, POLLIN, 0};
  if (::poll(&p, 1, waitMs) <= 0) return false;
  char byte = 0;
  // Only an orderly end of file gives 0; a reset gives -1 and so false. Unread data also gives
  // false and loses a byte here, so read everything expected first.
  return ::read(connection_, &byte, 1) == 0;
}

void LoopbackListener::closeConnection() {
  if (connection_ >= 0) ::close(connection_);
  // Resetting to -1 makes a second call harmless, as when the destructor follows an explicit
  // close.
  connection_ = -1;
}

}  // namespace quill::testing
