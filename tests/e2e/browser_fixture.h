// End-to-end tests with Debian's Chromium: a bundle made by bundletool/make-bundle,
// a private X server and session bus, a local page server, the DevTools
// endpoint, and a tear-down that leaves no browser behind.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/test_png.h"
#include "tests/support/test_support.h"

namespace velmorant::testing {

using namespace std::chrono_literals;

// Like WaitUntil, for conditions that start a process on every test.
inline bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
                      std::chrono::milliseconds interval = 250ms) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(interval);
  }
  return condition();
}

struct ProcessInfo {
  pid_t pid = 0;
  pid_t session = 0;
  std::vector<std::string> argv;
};

// Every live (not zombie) process, with its session and argument vector.
inline std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessInfo p;
    p.pid = static_cast<pid_t>(std::stol(name));
    const std::string stat = ReadFile("/proc/" + name + "/stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 2));
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    fields >> state >> ppid >> pgrp >> session;
    if (!fields || state == 'Z') continue;
    p.session = static_cast<pid_t>(session);
    const std::string cmdline = ReadFile("/proc/" + name + "/cmdline");
    for (size_t start = 0, nul; (nul = cmdline.find('\0', start)) != std::string::npos;
         start = nul + 1)
      p.argv.push_back(cmdline.substr(start, nul - start));
    out.push_back(std::move(p));
  }
  return out;
}

// Whether `p` was started with `arg`. Chromium may rewrite its argument area
// into one space-joined title (it does once it has a session bus), so a
// one-string record is searched for the argument as a word.
inline bool HasArgument(const ProcessInfo& p, const std::string& arg) {
  if (std::find(p.argv.begin(), p.argv.end(), arg) != p.argv.end()) return true;
  return p.argv.size() == 1 && (" " + p.argv[0] + " ").find(" " + arg + " ") != std::string::npos;
}

// Answers every GET with a small HTML page titled "Page " + path (404 for the
// favicon), one thread per connection, Connection: close.
class PageServer {
 public:
  PageServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 32) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~PageServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int c : clients_) ::shutdown(c, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
    if (fd_ >= 0) ::close(fd_);
  }

  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  bool ok() const { return port_ > 0; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  static std::string TitleFor(const std::string& path) { return "Page " + path; }

  // Serves `html` at `path` in place of the default page.
  void SetPage(const std::string& path, const std::string& html) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[path] = html;
  }

 private:
  void AcceptLoop() {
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

  void Answer(int c) {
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
    if (sp != std::string::npos) path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
    std::string status = "200 OK", body;
    std::optional<std::string> custom;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto it = pages_.find(path); it != pages_.end()) custom = it->second;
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
                           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    if (!request.empty()) (void)::send(c, response.data(), response.size(), MSG_NOSIGNAL);
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.erase(c);
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::set<int> clients_;
  std::map<std::string, std::string> pages_;
  std::vector<std::thread> workers_;
};

// A private D-Bus session bus, so the browser never reaches the user's own.
class SessionBus {
 public:
  SessionBus() {
    RunResult r = Run({"/usr/bin/dbus-daemon", "--session", "--fork", "--print-address=1",
                       "--print-pid=1"});
    std::istringstream lines(r.out);
    std::string pid;
    std::getline(lines, address_);
    std::getline(lines, pid);
    if (!pid.empty()) pid_ = static_cast<pid_t>(std::stol(pid));
  }
  ~SessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  bool ok() const { return pid_ > 0 && !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

// A bundle built by bundletool/make-bundle, started like a desktop would start it.
class BrowserTest : public ::testing::Test {
 protected:
  static constexpr const char* kAppName = "Velmorant E2E";

  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok());
    ASSERT_TRUE(bus_.ok());
    ASSERT_TRUE(server_.ok());
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(apps_);
  }

  void TearDown() override { EndEverything(); }

  // `configJson`: launcher.json keys on top of what make-bundle fills in.
  // `toolArgs`: further options of the bundle tool.
  void BuildBundle(const std::string& icon = QuadrantPng(256, 256),
                   const std::string& configJson = "{}",
                   // The tests watch and drive the browser's pages over DevTools.
                   const std::vector<std::string>& toolArgs = {"--remote-control"}) {
    WriteFile(tmp_ / "icon.png", icon);
    WriteFile(tmp_ / "launcher.json", configJson);
    RunOptions o;
    o.env = Environment();
    std::vector<std::string> argv = BundleToolCommand();
    argv.insert(argv.end(), {"--config", tmp_ / "launcher.json", "--name", kAppName, "--url",
                             appUrl(), "--icon", tmp_ / "icon.png", "--out-dir", apps_,
                             "--profile-dir", profile_, "--bundle-id", "com.velmorant.e2e"});
    argv.insert(argv.end(), toolArgs.begin(), toolArgs.end());
    RunResult r = velmorant::testing::Run(argv, o);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    executable_ = apps_ + "/" + kAppName + ".app/Contents/MacOS/" + kAppName;
  }

  std::map<std::string, std::string> Environment() const {
    return {{"HOME", home_},
            {"DISPLAY", xvfb_.display()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
            {"XAUTHORITY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"XDG_CONFIG_HOME", ""},
            {"XDG_CACHE_HOME", ""},
            {"XDG_DATA_HOME", ""}};
  }

  RunResult Launch(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {executable_};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env = Environment();
    RunResult r = velmorant::testing::Run(argv, o);
    EXPECT_TRUE(WaitForLaunchRecord(profile_));
    return r;
  }

  std::string LockFile() const { return profile_ + "/.launcher.lock"; }

  // The pid in the lock file, when it names a live browser on this profile.
  std::optional<pid_t> RecordedBrowser() const {
    std::string text = ReadFile(LockFile());
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    pid_t pid = static_cast<pid_t>(std::stol(text));
    for (const ProcessInfo& p : ListProcesses())
      if (p.pid == pid && HasArgument(p, "--user-data-dir=" + profile_)) return pid;
    return std::nullopt;
  }

  // Waits for the launch to record its browser; remembers it for the tear-down.
  pid_t WaitForBrowser() {
    std::optional<pid_t> pid;
    PollUntil([&] { return (pid = RecordedBrowser()).has_value(); }, 30s, 100ms);
    if (pid) browsers_.insert(*pid);
    return pid.value_or(0);
  }

  // Every live process that runs on this bundle's profile.
  std::vector<ProcessInfo> ProfileProcesses() const {
    std::vector<ProcessInfo> out;
    for (ProcessInfo& p : ListProcesses())
      if (HasArgument(p, "--user-data-dir=" + profile_)) out.push_back(std::move(p));
    return out;
  }

  std::optional<int> DevToolsPort() const {
    std::string text = ReadFile(profile_ + "/DevToolsActivePort");
    std::string first = text.substr(0, text.find('\n'));
    if (first.empty() || first.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoi(first);
  }

  // A DevTools HTTP request; nothing when the endpoint does not answer JSON.
  std::optional<nlohmann::json> DevTools(const std::string& path, bool put = false) const {
    std::optional<int> port = DevToolsPort();
    if (!port) return std::nullopt;
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--max-time", "5"};
    if (put) argv.insert(argv.end(), {"-X", "PUT"});
    argv.push_back("http://127.0.0.1:" + std::to_string(*port) + path);
    RunResult r = velmorant::testing::Run(argv);
    if (r.exitStatus != 0) return std::nullopt;
    auto j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
  }

  // The open pages ("type": "page") of /json/list.
  std::vector<nlohmann::json> Pages() const {
    std::vector<nlohmann::json> pages;
    if (auto list = DevTools("/json/list"); list && list->is_array())
      for (const auto& t : *list)
        if (t.value("type", "") == "page") pages.push_back(t);
    return pages;
  }

  std::vector<nlohmann::json> WaitForPages(size_t count, std::chrono::milliseconds deadline = 30s) {
    std::vector<nlohmann::json> pages;
    PollUntil([&] { return (pages = Pages()).size() >= count; }, deadline);
    return pages;
  }

  std::string LaunchLog() const { return ReadFile(home_ + "/Library/Logs/Velmorant/launch.log"); }

  // Whether the browser is gone and its lock with it (orphans are reaped late).
  bool BrowserEnded(pid_t pid, std::chrono::milliseconds deadline = 30s) {
    return PollUntil([&] { return !ProcessAlive(pid) && !Exists(LockFile()); }, deadline);
  }

  // Ends every browser tree (each leads its own session) and every watcher of
  // this test, then waits until they are gone.
  void EndEverything() {
    auto ours = [&](const ProcessInfo& p) {
      if (browsers_.count(p.session)) return true;
      for (const std::string& a : p.argv)
        if (a.find(tmp_.path()) != std::string::npos) return true;
      return false;
    };
    for (int round = 0; round < 3; ++round) {
      std::vector<pid_t> victims;
      for (const ProcessInfo& p : ListProcesses())
        if (p.pid != ::getpid() && ours(p)) victims.push_back(p.pid);
      if (victims.empty()) return;
      for (pid_t pid : victims) ::kill(pid, SIGKILL);
      PollUntil([&] {
        return std::none_of(victims.begin(), victims.end(), [](pid_t p) { return ProcessAlive(p); });
      }, 10s, 50ms);
    }
  }

  std::string appUrl() const { return server_.url("/app"); }

  TempDir tmp_;
  XvfbServer xvfb_;
  SessionBus bus_;
  PageServer server_;
  const std::string home_ = tmp_ / "home";
  const std::string apps_ = tmp_ / "apps";
  const std::string profile_ = tmp_ / "profile";
  std::string executable_;
  std::set<pid_t> browsers_;
};

}  // namespace velmorant::testing
