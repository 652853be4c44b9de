/*
 * Serves one page from memory over HTTP on the loopback address. The constructor listens on a free
 * port before it starts the thread, so the port is settled once construction ends. The thread
 * answers connections one after another, and the destructor wakes it by shutting the socket down.
 */
#include "bench/page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velmorant::bench {

PageServer::PageServer(std::string page) : page_(std::move(page)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 in the request, so the kernel picks a free one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      Answer(c);
      ::close(c);
    }
  });
}

PageServer::~PageServer() {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_RDWR);
  // Joined before the close, so the thread never calls accept4 on a number that has been reused.
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

void PageServer::Answer(int c) const {
  std::string request;
  char buf[2048];
  // A connection the browser opens ahead and leaves silent holds up the
  // others only this long.
  constexpr int kQuietMs = 2000;
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd p{c, POLLIN, 0};
    // The limit applies to each wait, not to the whole request.
    if (::poll(&p, 1, kQuietMs) != 1) return;
    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<size_t>(n));
  }
  const bool found = request.rfind("GET / ", 0) == 0 || request.rfind("GET /?", 0) == 0;
  const std::string body = found ? page_ : "";
  const std::string response =
      std::string("HTTP/1.1 ") + (found ? "200 OK" : "404 Not Found") +
      "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  (void)::send(c, response.data(), response.size(), MSG_NOSIGNAL);
}

}  // namespace velmorant::bench
