/*
 * Asks the kernel for a dump of established Unix sockets over netlink and turns the answer into a
 * map keyed by inode. One request goes out, then datagrams are read until a done or error message
 * arrives. Each other message describes one socket, and its attributes fill in the name and the
 * peer. If the socket cannot be opened or the request sent, the map is empty.
 */
#include "platform/unix_sockets.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>

#include "common/scoped_fd.h"

namespace velmorant::platform {

std::map<uint32_t, UnixSocket> ConnectedUnixSockets() {
  std::map<uint32_t, UnixSocket> sockets;
  const ScopedFD fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd.is_valid()) return sockets;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = AF_UNIX;
  // A mask with one bit per state, in TCP's numbering: TCP_ESTABLISHED is 1, so the mask is 2.
  message.request.udiag_states = 1u << TCP_ESTABLISHED;
  message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
  if (::send(fd.get(), &message, sizeof message, 0) != static_cast<ssize_t>(sizeof message))
    return sockets;
  // Headers are read in place, so the buffer needs their alignment.
  alignas(nlmsghdr) char buffer[32768];
  for (bool done = false; !done;) {
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      const auto* m = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
      // The entry exists before its attributes are read, so a socket with neither keeps an empty
      // name and peer 0.
      UnixSocket& s = sockets[m->udiag_ino];
      int attributesLeft = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
      for (auto* a = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(m) + 1);
           RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft)) {
        // The payload length sets the name's size, so NUL bytes inside it are kept.
        if (a->rta_type == UNIX_DIAG_NAME)
          s.name.assign(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
        else if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(uint32_t))
          std::memcpy(&s.peer, RTA_DATA(a), sizeof s.peer);
      }
    }
  }
  return sockets;
}

}  // namespace velmorant::platform
