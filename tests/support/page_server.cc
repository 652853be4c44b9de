/*
 * Serves HTML pages on a loopback port, with one thread accepting connections and one more
 * answering each of them. The mutex guards the pages, the request log and the open client
 * descriptors, which the threads share with the test. Destruction wakes and joins the acceptor
 * first, then the workers, and closes the listening socket last.
 */
#include "tests/support/page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace velmorant::testing {

PageServer::PageServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // sin_port is still 0 at bind, so the kernel picks a free port and getsockname reads it back
  // into addr. On failure port_ stays 0 and no thread starts.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd_, 32) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

PageServer::~PageServer() {
  ::shutdown(fd_, SHUT_RDWR);
  // With the acceptor gone, workers_ can no longer grow while it is walked below.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes workers blocked in recv. The lock is released before they are joined, because Answer
    // takes it again to finish.
    for (int c : clients_) ::shutdown(c, SHUT_RDWR);
  }
  for (auto& t : workers_) t.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string PageServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void PageServer::SetPage(const std::string& path, const std::string& html) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_[path] = html;
}

void PageServer::AcceptLoop() {
  for (;;) {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.insert(c);
    workers_.emplace_back([this, c] { Answer(c); });
  }
}

std::vector<std::string> PageServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void PageServer::Answer(int c) {
  // A connection the browser opens ahead and leaves silent ends this long after.
  timeval tv{10, 0};
  ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string request;
  char buf[2048];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  std::string path = "/";
  size_t sp = request.find(' ');
  // "GET /a?x=1 HTTP/1.1" has spaces at 3 and 10, so 6 characters from 4 on give "/a?x=1".
  if (sp != std::string::npos) path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
  std::string status = "200 OK", body;
  std::optional<std::string> custom;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!request.empty()) requests_.push_back(path);
    if (auto it = pages_.find(path.substr(0, path.find('?'))); it != pages_.end())
      custom = it->second;
  }
  if (custom) {
    body = *custom;
  } else if (path == "/favicon.ico") {
    status = "404 Not Found";
  } else {
    body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + TitleFor(path) +
           "</title></head><body><h1>" + TitleFor(path) + "</h1></body></html>";
  }
  std::string response = "HTTP/1.1 " + status +
                         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
                         "no-store\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  if (!request.empty()) (void)::send(c, response.data(), response.size(), MSG_NOSIGNAL);
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing and closing under one lock keeps the destructor from shutting down a descriptor number
  // that has since been reused.
  clients_.erase(c);
  ::close(c);
}

}  // namespace velmorant::testing
