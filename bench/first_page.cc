/*
 * Times a browser start by polling its DevTools endpoint. UntilFirstPage starts the command, then
 * asks ListsPage again and again; that reads the port from the profile and fetches the target list
 * with a small blocking HTTP client. A missing port, a refused connection or a broken reply just
 * counts as "no page yet", so polling can begin before the browser is ready.
 */
#include "bench/first_page.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "tests/support/devtools.h"

namespace velmorant::bench {
namespace {

// Limits each wait for data, not the whole request.
constexpr int kIoTimeoutMs = 2000;

bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  // A hang-up or socket error also makes poll return 1; the recv that follows then reports it.
  return ::poll(&p, 1, kIoTimeoutMs) == 1;
}

// The body of GET `path` from 127.0.0.1:`port`; empty when anything fails.
std::string HttpGet(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nConnection: close\r\n\r\n";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    // Read until the peer closes or the announced body is complete.
    char buf[16384];
    // npos stands for "not known yet" in both.
    size_t bodyAt = std::string::npos, length = std::string::npos;
    while (WaitFor(fd, POLLIN)) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      response.append(buf, static_cast<size_t>(n));
      // Searches the whole response, since the blank line may be split between two reads.
      if (bodyAt == std::string::npos && (bodyAt = response.find("\r\n\r\n")) != std::string::npos) {
        bodyAt += 4;
        const size_t at = response.find("Content-Length:");
        // Accepts the header only before the body; 15 is the length of "Content-Length:", and
        // strtoul skips the space after it. Without a length, reading goes on until close or
        // timeout.
        if (at != std::string::npos && at < bodyAt)
          length = std::strtoul(response.c_str() + at + 15, nullptr, 10);
      }
      if (bodyAt != std::string::npos && length != std::string::npos &&
          response.size() >= bodyAt + length)
        break;
    }
    if (bodyAt == std::string::npos || response.compare(0, 12, "HTTP/1.1 200") != 0)
      response.clear();
    else
      response.erase(0, bodyAt);
  }
  ::close(fd);
  return response;
}

void SleepMs(int ms) {
  const timespec ts{0, ms * 1000000L};
  ::nanosleep(&ts, nullptr);
}

}  // namespace

bool ListsPage(const std::string& profileDir) {
  const int port = testing::DevToolsPort(profileDir).value_or(0);
  if (port == 0) return false;
  // With exceptions off, an empty or truncated reply parses to a discarded value, which is not an
  // array.
  const nlohmann::json list = nlohmann::json::parse(HttpGet(port, "/json/list"), nullptr, false);
  if (!list.is_array()) return false;
  for (const auto& target : list)
    if (target.is_object() && target.value("type", "") == "page") return true;
  return false;
}

RunResult UntilFirstPage(const Command& command, const std::string& profileDir, int seconds) {
  RunResult r;
  const long long start = MonotonicNs();
  const pid_t pid = Start(command);
  if (pid < 0) return r;
  const long long deadline = start + seconds * 1000000000LL;
  bool ended = false;
  while (MonotonicNs() < deadline) {
    if (!ended) {
      int status = 0;
      // Exit status 0 does not end the wait, because a launcher may exit once its browser is
      // started. ended prevents a second waitpid on a reaped pid.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          // Death by signal is reported as a shell does: SIGKILL (9) gives 137.
          r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return r;
        }
      }
    }
    if (ListsPage(profileDir)) {
      r.ms = static_cast<double>(MonotonicNs() - start) / 1e6;
      r.status = 0;
      return r;
    }
    SleepMs(5);
  }
  r.status = 1;
  return r;
}

}  // namespace velmorant::bench
