// countwire, the Dock host and the plug-in together on a private session bus,
// watched by dbus-monitor as a dock would see them.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/shell_quote.h"
#include "tests/support/private_bus.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

namespace fs = std::filesystem;
using testing::PrivateBus;
using testing::ReadFile;

constexpr char kAppId[] = "com.example.site";

// Starts argv with its standard output and error going to files.
pid_t StartLogged(const std::vector<std::string>& argv, const std::string& out,
                  const std::string& err, const testing::RunOptions& options) {
  std::string command = "exec";
  for (const std::string& arg : argv) command += " " + ShellQuote(arg);
  command += " >" + ShellQuote(out) + " 2>" + ShellQuote(err);
  return testing::Start({"/bin/sh", "-c", command}, options);
}

bool Contains(const std::string& file, const std::string& text) {
  return ReadFile(file).find(text) != std::string::npos;
}

struct LauncherUpdate {
  std::string appUri;
  std::string count;
  std::string visible;
  bool operator==(const LauncherUpdate&) const = default;
};

// The LauncherEntry Update signals in dbus-monitor's output.
std::vector<LauncherUpdate> LauncherUpdates(const std::string& monitorLog) {
  static const std::regex update(
      "member=Update\\n"
      "\\s*string \"([^\"]*)\"\\n"
      "\\s*array \\[\\n"
      "\\s*dict entry\\(\\n\\s*string \"count\"\\n\\s*variant\\s+int64 (-?\\d+)\\n\\s*\\)\\n"
      "\\s*dict entry\\(\\n\\s*string \"count-visible\"\\n\\s*variant\\s+boolean (\\w+)\\n");
  std::vector<LauncherUpdate> out;
  std::string text = ReadFile(monitorLog);
  for (std::sregex_iterator it(text.begin(), text.end(), update), end; it != end; ++it)
    out.push_back({(*it)[1], (*it)[2], (*it)[3]});
  return out;
}

bool EndsWithin(pid_t pid, std::chrono::milliseconds deadline, int* status) {
  return testing::WaitUntil([&] { return ::waitpid(pid, status, WNOHANG) == pid; }, deadline);
}

// How long any one step may show no progress before the test gives up.
constexpr auto kStall = std::chrono::seconds(60);

// The plug-in polls every 10 s from the moment it gets its tile, which is
// after its host started: a change shown before then came by notification.
constexpr auto kFirstPoll = std::chrono::seconds(10);

enum class Attempt { kByNotification, kTooLateToTell };

// One host, one dock watching it, two counts published. A loaded machine may
// take so long that the first poll could have brought a change; that attempt
// proves nothing either way and is made again.
Attempt ShowAndRemoveABadge() {
  PrivateBus bus;
  EXPECT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  testing::TempDir dir;
  fs::create_directories(dir / "home");
  testing::RunOptions options;
  options.env = {{"HOME", dir / "home"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};

  // The built plug-in bundle as bundle assembly gives it to an app.
  std::string bundle = dir / "Site.app/Contents/PlugIns/Site.docktileplugin";
  fs::create_directories(bundle + "/Contents/MacOS");
  fs::copy_file(testing::BuildDir() +
                    "/VelmorantDockPlugin.docktileplugin/Contents/MacOS/VelmorantDockPlugin",
                bundle + "/Contents/MacOS/VelmorantDockPlugin");
  testing::WriteFile(bundle + "/Contents/Info.plist",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                     "<key>CFBundleExecutable</key><string>VelmorantDockPlugin</string>"
                     "<key>CFBundleIdentifier</key><string>" + std::string(kAppId) +
                     ".docktileplugin</string>"
                     "<key>NSPrincipalClass</key><string>BadgeTilePlugin</string>"
                     "</dict></plist>\n");

  std::string monitorLog = dir / "monitor.log";
  pid_t monitor = StartLogged({"/usr/bin/dbus-monitor", "--address", bus.address(),
                               "type='signal',interface='com.canonical.Unity.LauncherEntry'"},
                              monitorLog, dir / "monitor.err", options);
  // A monitor announces itself by losing its own name.
  EXPECT_TRUE(testing::WaitUntil([&] { return Contains(monitorLog, "member=NameLost"); }, kStall));

  std::string hostOut = dir / "dockhost.out";
  std::string hostErr = dir / "dockhost.err";
  const auto firstPoll = std::chrono::steady_clock::now() + kFirstPoll;
  pid_t host = StartLogged({testing::BinPath("dockhost"), bundle}, hostOut, hostErr, options);
  EXPECT_TRUE(testing::WaitUntil([&] { return Contains(hostErr, "dockhost: showing"); }, kStall))
      << ReadFile(hostErr);
  EXPECT_EQ(ReadFile(hostOut), "");

  const auto shownBeforeThePoll = [&](const std::string& expected) {
    bool shown = testing::WaitUntil(
        [&] { return ReadFile(hostOut) == expected; },
        std::chrono::duration_cast<std::chrono::milliseconds>(firstPoll -
                                                              std::chrono::steady_clock::now()));
    return shown && std::chrono::steady_clock::now() < firstPoll;
  };
  bool beforeThePoll = true;
  EXPECT_EQ(testing::Run({testing::BinPath("countwire"), "3", kAppId}, options).exitStatus, 0);
  beforeThePoll = beforeThePoll && shownBeforeThePoll("badge: 3\n");
  EXPECT_EQ(testing::Run({testing::BinPath("countwire"), "0", kAppId}, options).exitStatus, 0);
  beforeThePoll = beforeThePoll && shownBeforeThePoll("badge: 3\nbadge: none\n");
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return ReadFile(hostOut) == "badge: 3\nbadge: none\n"; }, kStall))
      << ReadFile(hostOut);

  const LauncherUpdate shown = {"application://com.example.site.desktop", "3", "true"};
  const LauncherUpdate removed = {"application://com.example.site.desktop", "0", "false"};
  EXPECT_TRUE(testing::WaitUntil([&] {
    return LauncherUpdates(monitorLog) == std::vector<LauncherUpdate>{shown, removed};
  }, kStall)) << ReadFile(monitorLog);

  ::kill(host, SIGTERM);
  int status = 0;
  EXPECT_TRUE(EndsWithin(host, kStall, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::kill(monitor, SIGTERM);
  EndsWithin(monitor, kStall, &status);
  return beforeThePoll ? Attempt::kByNotification : Attempt::kTooLateToTell;
}

TEST(BadgeEndToEndTest, CountwireReachesTheDockThroughThePlugIn) {
  constexpr int kAttempts = 3;
  bool byNotification = false;
  for (int attempt = 0; attempt < kAttempts && !byNotification && !HasFailure(); ++attempt)
    byNotification = ShowAndRemoveABadge() == Attempt::kByNotification;
  EXPECT_TRUE(byNotification) << "no change was shown before the plug-in's first poll";
}

}  // namespace
}  // namespace velmorant
