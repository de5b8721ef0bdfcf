/*
 * Finds which local user owns the other end of a loopback TCP connection. It takes both addresses
 * of the connected socket, swaps them to describe the client's socket, and asks the kernel's
 * socket table over netlink for that socket's owner. A step that fails or does not match gives
 * nullopt, meaning unknown; uid 0 is a real answer, root.
 */
#include "printer_app/loopback_peer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace quill::printer_app {
namespace {

// Every IPv4 address starting with 127 counts. An IPv4 client on a dual-stack IPv6 socket appears
// as a mapped address, whose byte 12 holds that first number.
bool isLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(a.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    return IN6_IS_ADDR_LOOPBACK(&a.sin6_addr) ||
           (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr) && a.sin6_addr.s6_addr[12] == 127);
  }
  return false;
}

// The port and address of an end, as the socket table keys them (network order).
void keyOf(const sockaddr_storage& address, __be16& port, __be32 (&words)[4]) {
  // For IPv4 only the first word is written; the others keep the zeros of the caller's query. Any
  // other family is read as IPv6, so it must be checked beforehand.
  if (address.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    port = a.sin_port;
    words[0] = a.sin_addr.s_addr;
  } else {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    port = a.sin6_port;
    std::memcpy(words, &a.sin6_addr, sizeof a.sin6_addr);
  }
}

}  // namespace

std::optional<uid_t> loopbackPeerUser(int fd) {
  sockaddr_storage local{}, peer{};
  socklen_t localSize = sizeof local, peerSize = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
      local.ss_family != peer.ss_family || !isLoopback(peer)) {
    return std::nullopt;
  }
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.request.sdiag_family = static_cast<__u8>(peer.ss_family);
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0U;
  // The socket whose own end is the peer's and whose other end is ours: the client's.
  keyOf(peer, query.request.id.idiag_sport, query.request.id.idiag_src);
  keyOf(local, query.request.id.idiag_dport, query.request.id.idiag_dst);
  // The client socket's cookie is not known here, and this value tells the kernel not to compare
  // one.
  query.request.id.idiag_cookie[0] = query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return std::nullopt;
  std::optional<uid_t> user;
  alignas(nlmsghdr) char reply[8192];
  if (::send(diag, &query, sizeof query, 0) == static_cast<ssize_t>(sizeof query)) {
    const ssize_t got = ::recv(diag, reply, sizeof reply, 0);
    int left = static_cast<int>(got);
    for (auto* h = reinterpret_cast<nlmsghdr*>(reply); got > 0 && NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        break;  // NLMSG_ERROR: no such socket
      }
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // Both ports must match those asked for: a listening socket on the same port has no remote
      // port, and its owner must not be taken for the client's.
      if (found->id.idiag_sport == query.request.id.idiag_sport &&
          found->id.idiag_dport == query.request.id.idiag_dport) {
        user = found->idiag_uid;
      }
      break;
    }
  }
  ::close(diag);
  return user;
}

}  // namespace quill::printer_app
