/*
 * Builds an app bundle with the bundle tool, runs its executable against a private display, bus
 * and page server, and watches the browser from outside. What a test learns comes from the lock
 * file, the process list, the launch log and the DevTools endpoint. A process counts as this
 * test's browser by the profile directory in its arguments. BuildBundle must come before Launch,
 * since it sets executable_. WaitForBrowser stores the pid it finds in browsers_, which
 * EndEverything uses at tear-down to recognise the processes of that browser's session.
 */
#include "tests/support/browser_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/profile_layout.h"
#include "tests/support/devtools.h"

namespace velmorant::testing {

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval) {
  return WaitUntil(condition, deadline, interval);
}

// A failed assertion returns at once, before the directories exist; GoogleTest then skips the test
// body but still runs TearDown.
void BrowserTest::SetUp() {
  ASSERT_TRUE(xvfb_.ok());
  ASSERT_TRUE(bus_.ok());
  ASSERT_TRUE(server_.ok());
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(apps_);
}

void BrowserTest::BuildBundle(const std::string& icon, const std::string& configJson,
                              const std::vector<std::string>& toolArgs) {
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
  // A fatal assertion leaves only this function, so after a failed tool run executable_ keeps its
  // former value and the calling test goes on unless it checks for the failure.
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  executable_ = apps_ + "/" + kAppName + ".app/Contents/MacOS/" + kAppName;
}

// Used for the bundle tool and for the launcher alike, so both see the same home directory,
// display and bus.
std::map<std::string, std::string> BrowserTest::Environment() const {
  return {{"HOME", home_},
          {"DISPLAY", xvfb_.display()},
          {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
          {"XAUTHORITY", ""},
          {"WAYLAND_DISPLAY", ""},
          {"XDG_CONFIG_HOME", ""},
          {"XDG_CACHE_HOME", ""},
          {"XDG_DATA_HOME", ""}};
}

RunResult BrowserTest::Launch(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {executable_};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.env = Environment();
  RunResult r = velmorant::testing::Run(argv, o);
  // The launcher may return before the launch is recorded, so the wait belongs to the launch.
  // EXPECT, unlike ASSERT, still lets the result be returned.
  EXPECT_TRUE(WaitForLaunchRecord(profile_));
  return r;
}

std::string BrowserTest::LockFile() const { return profile_ + "/" + profile::kLockFile; }

std::optional<pid_t> BrowserTest::RecordedBrowser() const {
  std::string text = ReadFile(LockFile());
  // The whole text must be digits, because std::stol throws on text without a leading number and
  // would accept "12x" as 12. A trailing newline is refused too.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  pid_t pid = static_cast<pid_t>(std::stol(text));
  // The number alone proves little, since a pid can be reused after its process ends; the process
  // must also carry this profile in its arguments.
  for (const ProcessInfo& p : ListProcesses())
    if (p.pid == pid && HasArgument(p, "--user-data-dir=" + profile_)) return pid;
  return std::nullopt;
}

// Returns 0 when no browser is recorded within 30 seconds. Callers must check for that before
// signalling, because kill with pid 0 addresses the caller's own process group.
pid_t BrowserTest::WaitForBrowser() {
  std::optional<pid_t> pid;
  // The assignment inside the condition carries the pid out of the last poll, so the lock file
  // need not be read again.
  PollUntil([&] { return (pid = RecordedBrowser()).has_value(); }, 30s, 100ms);
  if (pid) browsers_.insert(*pid);
  return pid.value_or(0);
}

std::vector<ProcessInfo> BrowserTest::ProfileProcesses() const {
  std::vector<ProcessInfo> out;
  for (ProcessInfo& p : ListProcesses())
    if (HasArgument(p, "--user-data-dir=" + profile_)) out.push_back(std::move(p));
  return out;
}

std::optional<int> BrowserTest::DevToolsPort() const { return testing::DevToolsPort(profile_); }

// The port is looked up on each call, so a restarted browser is followed. A missing port, a
// failing curl and a reply that is not JSON all give nullopt; an HTTP error status alone does not,
// as curl exits with 0 for it here.
std::optional<nlohmann::json> BrowserTest::DevTools(const std::string& path, bool put) const {
  std::optional<int> port = DevToolsPort();
  if (!port) return std::nullopt;
  std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--max-time", "5"};
  if (put) argv.insert(argv.end(), {"-X", "PUT"});
  argv.push_back("http://127.0.0.1:" + std::to_string(*port) + path);
  RunResult r = velmorant::testing::Run(argv);
  if (r.exitStatus != 0) return std::nullopt;
  // With exceptions switched off, bad input yields a discarded value, which the next check turns
  // into nullopt.
  auto j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// An endpoint that does not answer gives an empty list, just like a browser without pages.
std::vector<nlohmann::json> BrowserTest::Pages() const {
  std::vector<nlohmann::json> pages;
  if (auto list = DevTools("/json/list"); list && list->is_array())
    for (const auto& t : *list)
      if (t.value("type", "") == "page") pages.push_back(t);
  return pages;
}

// After the deadline the last list is returned even if it is shorter than count, so callers must
// check the size.
std::vector<nlohmann::json> BrowserTest::WaitForPages(size_t count,
                                                      std::chrono::milliseconds deadline) {
  std::vector<nlohmann::json> pages;
  PollUntil([&] { return (pages = Pages()).size() >= count; }, deadline);
  return pages;
}

std::string BrowserTest::LaunchLog() const {
  return ReadFile(home_ + "/Library/Logs/Velmorant/launch.log");
}

bool BrowserTest::BrowserEnded(pid_t pid, std::chrono::milliseconds deadline) {
  return PollUntil([&] { return !ProcessAlive(pid) && !Exists(LockFile()); }, deadline);
}

void BrowserTest::EndEverything() {
  // Children of a browser may not mention the temporary directory in their arguments, so the
  // session id is tested first; the path search catches the rest, such as watchers.
  auto ours = [&](const ProcessInfo& p) {
    if (browsers_.count(p.session)) return true;
    for (const std::string& a : p.argv)
      if (a.find(tmp_.path()) != std::string::npos) return true;
    return false;
  };
  // A process may start another between the listing and the kill, so the list is taken again, up
  // to three times, until nothing is left.
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> victims;
    for (const ProcessInfo& p : ListProcesses())
      if (p.pid != ::getpid() && ours(p)) victims.push_back(p.pid);
    if (victims.empty()) return;
    for (pid_t pid : victims) ::kill(pid, SIGKILL);
    // Waiting here keeps processes that are still dying out of the next round's list; each round
    // waits at most 10 seconds.
    PollUntil([&] {
      return std::none_of(victims.begin(), victims.end(), [](pid_t p) { return ProcessAlive(p); });
    }, 10s, 50ms);
  }
}

}  // namespace velmorant::testing
