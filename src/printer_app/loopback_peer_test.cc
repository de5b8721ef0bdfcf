#include "printer_app/loopback_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quill::printer_app {
namespace {

// A listener on a free loopback port of the family; its fd and port.
std::pair<int, sockaddr_storage> listener(int family) {
  sockaddr_storage address{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto& a = reinterpret_cast<sockaddr_in&>(address);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(address);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    size = sizeof a;
  }
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    return {-1, address};
  }
  return {fd, address};
}

// The user the server side of a connection names, the client connecting as `clientUser` (a
// child that takes that user first, when the test may).
std::optional<uid_t> peerOfClientAs(int family, uid_t clientUser) {
  const auto [server, address] = listener(family);
  if (server < 0) return std::nullopt;
  int ready[2];
  if (::pipe(ready) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    if (clientUser != ::getuid() && ::setuid(clientUser) != 0) ::_exit(2);
    const int fd = ::socket(family, SOCK_STREAM, 0);
    const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) ::_exit(3);
    char done = 0;
    ::read(ready[0], &done, 1);  // held open until the server side has looked
    ::_exit(0);
  }
  const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  const std::optional<uid_t> user = accepted >= 0 ? loopbackPeerUser(accepted) : std::nullopt;
  ::write(ready[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {accepted, server, ready[0], ready[1]}) ::close(fd);
  return user;
}

TEST(LoopbackPeer, TheKernelNamesTheUserAtTheOtherEnd) {
  EXPECT_EQ(peerOfClientAs(AF_INET, ::getuid()), ::getuid());
  if (const int six = listener(AF_INET6).first; six >= 0) {  // a machine with IPv6
    ::close(six);
    EXPECT_EQ(peerOfClientAs(AF_INET6, ::getuid()), ::getuid());
  }
  if (::getuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
  EXPECT_EQ(peerOfClientAs(AF_INET, 65534), 65534u);
}

TEST(LoopbackPeer, NoOneIsNamedForWhatIsNoLoopbackConnection) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(loopbackPeerUser(pair[0]), std::nullopt);
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(loopbackPeerUser(-1), std::nullopt);
}

}  // namespace
}  // namespace quill::printer_app
