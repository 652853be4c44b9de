// countwire, the Dock host and the plug-in together on a private session bus,
// watched by dbus-monitor as a dock would see them.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/badge_protocol.h"
#include "tests/support/bus_monitor.h"
#include "tests/support/plist_fixtures.h"
#include "tests/support/private_bus.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

namespace fs = std::filesystem;
using testing::PrivateBus;
using testing::ReadFile;

constexpr char kAppId[] = "com.example.site";

bool Contains(const std::string& file, const std::string& text) {
  return ReadFile(file).find(text) != std::string::npos;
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
                     testing::XmlPlist(
                         testing::PlistEntry("CFBundleExecutable", "VelmorantDockPlugin") +
                         testing::PlistEntry("CFBundleIdentifier",
                                             std::string(kAppId) + ".docktileplugin") +
                         testing::PlistEntry("NSPrincipalClass", "BadgeTilePlugin")));

  testing::BusMonitor monitor(bus.address(), badge::kLauncherEntryInterface, dir / "monitor.log");
  EXPECT_TRUE(monitor.Ready(kStall));

  std::string hostOut = dir / "dockhost.out";
  std::string hostErr = dir / "dockhost.err";
  const auto firstPoll = std::chrono::steady_clock::now() + kFirstPoll;
  testing::RunOptions hostOptions = options;
  hostOptions.outFile = hostOut;
  hostOptions.errFile = hostErr;
  pid_t host = testing::Start({testing::BinPath("dockhost"), bundle}, hostOptions);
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

  const testing::LauncherUpdate shown = {"application://com.example.site.desktop", "3", "true"};
  const testing::LauncherUpdate removed = {"application://com.example.site.desktop", "0", "false"};
  EXPECT_TRUE(testing::WaitUntil([&] {
    return testing::LauncherUpdates(monitor.Text()) ==
           std::vector<testing::LauncherUpdate>{shown, removed};
  }, kStall)) << monitor.Text();

  ::kill(host, SIGTERM);
  int status = 0;
  EXPECT_TRUE(EndsWithin(host, kStall, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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
