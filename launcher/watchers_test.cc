// The watchers as real processes: which of them start, and what they do to a
// watched process (a `sleep` child standing in for the browser), its lock file
// and a DevTools endpoint served by the test.
#include "common/profile_layout.h"
#include "launcher/macos_inert.h"
#include "launcher/watchers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "common/shell_quote.h"
#include "launcher/watcher_scripts.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

namespace vt = ::velmorant::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

struct Child {
  pid_t pid;
  std::vector<std::string> argv;
};

// This process's children that have not ended.
std::vector<Child> LiveChildren() {
  // Walks /proc and keeps the processes whose parent is this one, so the result is a snapshot: a
  // child may end between the listing and its use.
  std::vector<Child> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Entries of /proc whose names are all digits are processes; the rest are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = vt::ReadFile("/proc/" + name + "/stat");
    // The command name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are taken from after the last one: first the state letter, then the parent's pid.
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 2));
    char state = 0;
    pid_t ppid = 0;
    fields >> state >> ppid;
    // A child that has ended but has not been reaped is still listed, in state Z.
    if (ppid != ::getpid() || state == 'Z') continue;
    Child c{static_cast<pid_t>(std::stol(name)), {}};
    // Just after posix_spawn returns the arguments may read empty for a moment.
    std::string args;
    // The wait also stops when the process is gone, so a child that ends meanwhile does not cost
    // the full two seconds.
    vt::WaitUntil([&] {
      args = vt::ReadFile("/proc/" + name + "/cmdline");
      return !args.empty() || !vt::ProcessAlive(c.pid);
    }, std::chrono::seconds(2));
    std::istringstream cmdline(args);
    // The arguments are separated by NUL bytes; splitting there keeps spaces and newlines inside
    // an argument intact.
    for (std::string arg; std::getline(cmdline, arg, '\0');) c.argv.push_back(arg);
    out.push_back(c);
  }
  return out;
}

enum class Kind { kDockIdentity, kLockCleanup, kPageWatcher, kOther };

// Tells the watchers apart by the text of their shell command. The port file is looked for before
// the lock file, so a command naming both counts as the page watcher.
Kind KindOf(const Child& c) {
  if (c.argv.size() != 3 || c.argv[0] != "/bin/sh" || c.argv[1] != "-c") return Kind::kOther;
  const std::string& command = c.argv[2];
  // A search that may match only at position 0 is a prefix test.
  if (command.rfind("sleep ", 0) == 0) return Kind::kDockIdentity;
  if (command.find(std::string("/") + profile::kDevToolsPortFile) != std::string::npos) return Kind::kPageWatcher;
  if (command.find(std::string("/") + profile::kLockFile) != std::string::npos) return Kind::kLockCleanup;
  return Kind::kOther;
}

// Ends the watched process and every watcher left.
void EndAll(pid_t target) {
  // The target goes first, then the watchers still running. LiveChildren skips those that ended by
  // themselves, so the loop below reaps them and the next case starts without leftover children.
  vt::KillAndReap(target);
  for (const Child& c : LiveChildren()) vt::KillAndReap(c.pid);
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

pid_t StartTarget() {
  // The 1000 seconds far exceed the longest wait in these tests, 40 seconds, so the target ends
  // only when something ends it.
  const pid_t pid = vt::Start({"/bin/sleep", "1000"});
  // Returns after /proc shows the sleep command line, so later reads of the child's arguments find
  // the program that was asked for.
  EXPECT_TRUE(vt::WaitUntil([&] {
    return vt::ReadFile("/proc/" + std::to_string(pid) + "/cmdline").rfind("/bin/sleep", 0) == 0;
  }));
  return pid;
}

void WriteExecutable(const std::string& path, const std::string& text) {
  vt::WriteFile(path, text);
  ::chmod(path.c_str(), 0755);
}

// A bundle and a profile whose paths and name hold what a shell would act on.
class WatchersTest : public ::testing::Test {
 protected:
  // The resources and profile directories are created, but neither dockface nor the browser binary
  // is: a test that needs dockface writes it first.
  WatchersTest() {
    const std::string resources = dir_ / "Site \"$HOME\" `id` it's \\ $(x).app/Contents/Resources";
    // The name also holds a two-byte UTF-8 letter and a newline, so a test that reads it back
    // cannot split on lines.
    config_.APP_NAME = "Mail \"$USER\" `echo hi` $(id) \\ 'q' \xC3\xBC\nx";
    config_.CHROME_BINARY_NAME = "Chromium";
    config_.PROFILE_DIR = dir_ / "profile 'p' \"$HOME\" `id`";
    config_.BROWSER_BUNDLE_ID = "org.chromium.\"Chromium\"";
    paths_.resourcesDir = resources;
    paths_.chromeBinPath = resources + "/" + config_.APP_NAME + ".app/Contents/MacOS/Chromium";
    paths_.dockfacePath = resources + "/dockface";
    paths_.iconPath = resources + "/icon.icns";
    std::filesystem::create_directories(resources);
    std::filesystem::create_directories(config_.PROFILE_DIR);
  }

  // Built on each call from the members as they are then, so a test must change options_ and
  // config_ before it starts the watchers.
  Launch launch() const { return Launch{config_, paths_, options_, log_, args_}; }
  // The watchers with their waits shortened: the tests wait for what they do,
  // not for the shipped schedule.
  void Start(pid_t target) { velmorant::StartWatchers(launch(), target, std::nullopt, kFast); }

  static constexpr WatcherTimings kFast{0.3, 0.05, 0.05, 2};
  // Spelled out here, while KindOf uses profile::kLockFile; both must name the same file for the
  // LockCleanup test to hold.
  std::string lockFile() const { return config_.PROFILE_DIR + "/.launcher.lock"; }

  // Must stay ahead of log_, which is initialised from it: members are initialised in the order of
  // their declaration.
  vt::TempDir dir_;
  Config config_;
  Paths paths_;
  Options options_;
  const LaunchLog log_{dir_ / "launch.log", "Site"};
  const std::vector<std::string> args_{"Site"};
};

// Each row starts the watchers on a new target and compares the kinds of children found. With a
// background start and remote control, the chrome engine gets the page watcher; another engine
// gets the clean-up script instead, and only when application services are given.
TEST_F(WatchersTest, WhichWatchersStart) {
  enum Dockface { kExecutable, kMissing, kNotExecutable, kDirectory };
  struct Case {
    const char* label;
    Dockface dockface;
    bool noStartupWindow, remoteControl, chromeEngine, appServices;
    std::set<Kind> watchers;
    bool script;
  } cases[] = {
      {"default", kExecutable, false, true, true, false,
       {Kind::kDockIdentity, Kind::kLockCleanup}, false},
      {"no dockface", kMissing, false, true, true, false, {Kind::kLockCleanup}, false},
      {"dockface not executable", kNotExecutable, false, true, true, false,
       {Kind::kLockCleanup}, false},
      {"dockface a directory", kDirectory, false, true, true, false, {Kind::kLockCleanup}, false},
      {"background with remote control", kExecutable, true, true, true, false,
       {Kind::kDockIdentity, Kind::kLockCleanup, Kind::kPageWatcher}, false},
      {"background without remote control", kExecutable, true, false, true, false,
       {Kind::kDockIdentity, Kind::kLockCleanup}, false},
      {"chrome engine with app services", kExecutable, true, true, true, true,
       {Kind::kDockIdentity, Kind::kLockCleanup, Kind::kPageWatcher}, false},
      {"other engine without app services", kExecutable, true, true, false, false,
       {Kind::kDockIdentity, Kind::kLockCleanup}, false},
      {"other engine with app services", kExecutable, true, true, false, true,
       {Kind::kDockIdentity, Kind::kLockCleanup}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // What the previous row left may be a file or a directory, and remove_all takes either.
    std::filesystem::remove_all(paths_.dockfacePath);
    std::filesystem::remove_all(dir_ / "tmp");
    std::filesystem::create_directories(dir_ / "tmp");
    const std::string interpreterRecord = dir_ / "interpreter-args";
    std::filesystem::remove(interpreterRecord);
    if (c.dockface == kExecutable || c.dockface == kNotExecutable)
      WriteExecutable(paths_.dockfacePath, "#!/bin/sh\nexit 0\n");
    // Differs from the executable case in its mode alone, so the missing execute bit is what keeps
    // the dock watcher from starting.
    if (c.dockface == kNotExecutable) ::chmod(paths_.dockfacePath.c_str(), 0644);
    // A directory usually has execute bits too, so a test of permission alone would take it for a
    // runnable dockface.
    if (c.dockface == kDirectory) std::filesystem::create_directories(paths_.dockfacePath);
    options_.NO_STARTUP_WINDOW = c.noStartupWindow;
    config_.ENABLE_REMOTE_CONTROL = c.remoteControl;
    config_.IS_CHROME_ENGINE = c.chromeEngine;
    const std::string interpreter = dir_ / "interpreter";
    WriteExecutable(interpreter, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " +
                                     ShellQuote(interpreterRecord) + "\n");
    std::optional<platform::AppServices> services;
    if (c.appServices) services = platform::AppServices{dir_ / "tmp/", interpreter};

    const pid_t target = StartTarget();
    velmorant::StartWatchers(launch(), target, services, kFast);
    // Kinds are collected in a set, so the order in which the children are listed does not matter.
    // The target and other unrecognised children are left out.
    std::set<Kind> started;
    for (const Child& child : LiveChildren())
      if (child.pid != target && KindOf(child) != Kind::kOther) started.insert(KindOf(child));
    EXPECT_EQ(started, c.watchers);

    // The watched pid is part of the file name, so scripts for different browsers do not collide.
    const std::string script =
        dir_ / ("tmp/velmorant_cleanup_" + std::to_string(target) + ".swift");
    if (c.script) {
      EXPECT_EQ(vt::ReadFile(script),
                CleanupScript(config_.BROWSER_BUNDLE_ID,
                              InnerAppPathFromBinary(paths_.chromeBinPath), target));
      // Compares the contents rather than waiting for the file to exist: the shell creates it
      // empty before printf fills it.
      EXPECT_TRUE(vt::WaitUntil([&] { return vt::ReadFile(interpreterRecord) == script + "\n"; }));
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp"));
    }
    EndAll(target);
    if (!c.script) {
      // Looked at after EndAll, when no child is left that could still write the record.
      EXPECT_FALSE(vt::Exists(interpreterRecord));
    }
  }
}

// dockface is run after the delay with exactly the pid, the icon path and the
// name, each one word however the shell would read it.
TEST_F(WatchersTest, DockIdentityCallRunsDockfaceWithExactArguments) {
  // The arguments go to a temporary file that is then renamed, so once the record exists it is
  // complete. They end in NUL because the name contains a newline. The script also writes to
  // stderr and exits with 3, which must not disturb the test.
  const std::string record = dir_ / "dockface-args";
  WriteExecutable(paths_.dockfacePath,
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " +
                      ShellQuote(record + ".tmp") + "\nmv " + ShellQuote(record + ".tmp") + " " +
                      ShellQuote(record) + "\necho 'to be discarded' >&2\nexit 3\n");
  const pid_t target = StartTarget();
  const auto start = Clock::now();
  Start(target);
  ASSERT_TRUE(vt::WaitUntil([&] { return vt::Exists(record); }, seconds(15)));
  // A dockface run at once, without the delay, fails here.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));

  std::vector<std::string> got;
  std::istringstream in(vt::ReadFile(record));
  for (std::string arg; std::getline(in, arg, '\0');) got.push_back(arg);
  EXPECT_EQ(got, (std::vector<std::string>{std::to_string(target), paths_.iconPath,
                                           config_.APP_NAME}));
  EndAll(target);
}

TEST_F(WatchersTest, LockCleanup) {
  struct Case {
    const char* label;
    std::string newerRecord;  // written while the watched process runs; empty: none
  } cases[] = {
      {"removed once the process has ended", ""},
      {"a newer launch's lock is kept", "999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const pid_t target = StartTarget();
    // The lock first holds the target's own pid in both cases; only the second case overwrites it
    // while the target still runs.
    vt::WriteFile(lockFile(), std::to_string(target));
    Start(target);
    // The watcher's pid is looked up while the target lives, since a watcher that has already
    // ended would no longer be listed.
    pid_t watcher = 0;
    for (const Child& child : LiveChildren())
      if (KindOf(child) == Kind::kLockCleanup) watcher = child.pid;
    ASSERT_GT(watcher, 0);
    if (!c.newerRecord.empty()) vt::WriteFile(lockFile(), c.newerRecord);

    // Reaped as well as killed, because a zombie keeps its pid and would still look present to a
    // process probing for it.
    vt::KillAndReap(target);
    if (c.newerRecord.empty()) {
      EXPECT_TRUE(vt::WaitUntil([&] { return !vt::Exists(lockFile()); }, seconds(10)));
    } else {
      int status = -1;
      // That a file stays cannot be waited for, so the test waits for the watcher to finish, with
      // status 0, and then reads the lock.
      ASSERT_TRUE(vt::WaitUntil([&] { return ::waitpid(watcher, &status, WNOHANG) == watcher; },
                                seconds(5)));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(vt::ReadFile(lockFile()), c.newerRecord);
    }
    EndAll(target);
  }
}

// Answers /json/list as the browser does, one "type": "page" line per page;
// request n gets pagesPerRequest[n] pages (the last entry repeats).
class DevToolsServer {
 public:
  // The port in the zeroed address is 0, so the system picks a free one, which getsockname reads
  // back.
  explicit DevToolsServer(std::vector<int> pagesPerRequest) : pages_(std::move(pagesPerRequest)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      ADD_FAILURE() << "cannot listen";
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket listens and the port is known, because Serve uses the members
    // from its own thread at once.
    thread_ = std::thread([this] { Serve(); });
  }
  ~DevToolsServer() {
    // Serve looks at the flag at least every 50 ms while idle, so the join is short. The socket is
    // closed after it, since the thread polls that descriptor until it ends.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int requests() const { return requests_; }
  std::vector<std::string> paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
  }

 private:
  static std::string Body(int pages) {
    // Every answer lists a service worker, even with no pages, so a watcher that counted entries
    // instead of pages would never see an empty list.
    std::string body =
        "[ {\n   \"id\": \"W\",\n   \"type\": \"service_worker\",\n   \"url\": \"\"\n}";
    for (int i = 0; i < pages; ++i)
      body +=
          ", {\n   \"id\": \"P" + std::to_string(i) +
          "\",\n   \"title\": \"Inbox\",\n   \"type\": \"page\",\n   \"url\": \"https://x/\"\n}";
    return body + " ]\n";
  }

  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buf[1024];
      // Reads up to the blank line that ends the request headers, and gives up when the client
      // closes or stays silent for two seconds.
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd c{client, POLLIN, 0};
        if (::poll(&c, 1, 2000) <= 0) break;
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      const size_t space = request.find(' ');
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The path lies between the first two spaces: in "GET /json/list HTTP/1.1" they are at 3
        // and 14, which gives the 10 characters from 4. A request without a space is kept whole
        // and fails the path check.
        paths_.push_back(space == std::string::npos
                             ? request
                             : request.substr(space + 1, request.find(' ', space + 1) - space - 1));
      }
      const int index = requests_;
      // With {2, 0}, request 0 gets two pages and each later one none, because the index stops at
      // the last entry.
      const std::string body = Body(pages_[std::min<size_t>(index, pages_.size() - 1)]);
      const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                   "Content-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body;
      ssize_t ignored = ::write(client, response.data(), response.size());
      (void)ignored;
      ::close(client);
      // Counted once answered, so a count seen by the test is a finished poll.
      ++requests_;
    }
  }

  const std::vector<int> pages_;
  int fd_ = -1;
  int port_ = 0;
  // This flag and the counter are shared between the test and the server thread without the mutex,
  // hence atomic; paths_ needs the lock.
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  std::thread thread_;
};

struct PagePolls {
  const char* label;
  std::vector<int> pagesPerRequest;
  int endedAfter;  // requests answered when SIGTERM came; 0: never ended
};

// GoogleTest finds this function by its name and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const PagePolls& p, std::ostream* os) { *os << p.label; }

class PageWatcherTest : public WatchersTest, public ::testing::WithParamInterface<PagePolls> {};

TEST_P(PageWatcherTest, EndsTheBrowserOnlyAfterThreeEmptyPollsOnceAPageWasSeen) {
  const PagePolls& p = GetParam();
  // The three settings under which WhichWatchersStart expects a page watcher; they must be set
  // before Start.
  options_.NO_STARTUP_WINDOW = true;
  config_.ENABLE_REMOTE_CONTROL = true;
  config_.IS_CHROME_ENGINE = true;
  // The server comes first because its port is known only once it is bound, and the port file must
  // be in place before the watcher starts.
  DevToolsServer server(p.pagesPerRequest);
  vt::WriteFile(config_.PROFILE_DIR + "/" + profile::kDevToolsPortFile,
                std::to_string(server.port()) + "\n/devtools/browser/0a1b\n");
  const pid_t target = StartTarget();
  Start(target);
  pid_t watcher = 0;
  for (const Child& child : LiveChildren())
    if (KindOf(child) == Kind::kPageWatcher) watcher = child.pid;
  ASSERT_GT(watcher, 0);

  if (p.endedAfter == 0) {
    // Five empty answers are more than the three that end a browser whose page was seen, so a
    // watcher counting from the start would have acted by now.
    ASSERT_TRUE(vt::WaitUntil([&] { return server.requests() >= 5; }, seconds(40)));
    EXPECT_TRUE(vt::ProcessAlive(target));
    EXPECT_TRUE(vt::ProcessAlive(watcher));
  } else {
    int status = 0;
    // The limit grows with the number of polls: 28 seconds for 4 requests, 34 for 7. Reaping the
    // target here also yields the signal that ended it.
    ASSERT_TRUE(vt::WaitUntil([&] { return ::waitpid(target, &status, WNOHANG) == target; },
                              seconds(2 * p.endedAfter + 20)));
    EXPECT_EQ(server.requests(), p.endedAfter);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    int watcherStatus = -1;
    EXPECT_TRUE(vt::WaitUntil(
        [&] { return ::waitpid(watcher, &watcherStatus, WNOHANG) == watcher; }, seconds(5)));
    EXPECT_TRUE(WIFEXITED(watcherStatus) && WEXITSTATUS(watcherStatus) == 0);
  }
  for (const std::string& path : server.paths()) EXPECT_EQ(path, "/json/list");
  EndAll(target);
}

// With {2, 0} a page is seen in request 1 and requests 2 to 4 are empty, hence 4. With {1, 0, 0,
// 1, 0} the page in request 4 cancels two empty polls, and requests 5 to 7 make the three, hence
// 7.
INSTANTIATE_TEST_SUITE_P(
    Polls, PageWatcherTest,
    ::testing::Values(PagePolls{"NeverSeenAPage", {0}, 0},
                      PagePolls{"PagesThenNone", {2, 0}, 4},
                      PagePolls{"APageResetsTheEmptyCount", {1, 0, 0, 1, 0}, 7}),
    [](const ::testing::TestParamInfo<PagePolls>& param) { return param.param.label; });

// A port that is not all digits is never put into the address.
TEST_F(WatchersTest, PageWatcherIgnoresAPortThatIsNotAllDigits) {
  // Remote control and the engine keep their Config defaults here, which must let the page watcher
  // start for the opens below to be seen.
  options_.NO_STARTUP_WINDOW = true;
  DevToolsServer server({1});
  const std::string portFile = config_.PROFILE_DIR + "/" + profile::kDevToolsPortFile;
  // The text begins with the server's real port, so an address built from it unchecked would reach
  // the server and be counted as a request.
  vt::WriteFile(portFile, std::to_string(server.port()) + "/x?\n");
  // Watched after the test's own write and before the watcher starts, so that write is not
  // counted. Non-blocking, so a read returns when no events are queued.
  const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(::inotify_add_watch(notify, portFile.c_str(), IN_OPEN), 0);

  const pid_t target = StartTarget();
  Start(target);
  // Each poll opens the port file; after the third, two polls have had their chance.
  int opens = 0;
  EXPECT_TRUE(vt::WaitUntil(
      [&] {
        // One read may return several events of varying length, so the loop steps by the header
        // size plus each event's len; the buffer is aligned for the cast.
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(notify, buf, sizeof buf)) > 0;)
          for (char* e = buf; e < buf + n; e += sizeof(inotify_event) +
                                               reinterpret_cast<inotify_event*>(e)->len)
            ++opens;
        return opens >= 3;
      },
      seconds(30)));
  EXPECT_EQ(server.requests(), 0);
  EXPECT_TRUE(vt::ProcessAlive(target));
  ::close(notify);
  EndAll(target);
}

}  // namespace
}  // namespace velmorant
