// A session with no Dock host running (sway runs no autostart entries): the
// first published count has the bus start the host from the session service
// file, and a dock on the bus receives that count, although it was announced
// before the host was there.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/badge_protocol.h"
#include "tests/support/bus_monitor.h"
#include "tests/support/private_bus.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace velmorant::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kAppId[] = "com.example.site";
constexpr char kHostName[] = "com.velmorant.DockHost";

// How long any one step may show no progress before the test gives up.
constexpr auto kStall = std::chrono::seconds(60);

// A session bus that activates only the services in `serviceDir`, as
// dbus-daemon starts them: with the bus's own environment (HOME among it).
class ActivatingBus {
 public:
  ActivatingBus(const std::string& dir, const std::string& serviceDir,
                const std::map<std::string, std::string>& env)
      : bus_(Config(dir, serviceDir), env) {}
  const std::string& address() const { return bus_.address(); }

  // The pid of the process holding `name`, or 0 when nothing holds it.
  pid_t Owner(const std::string& name) const {
    RunResult r = testing::Run({"/usr/bin/dbus-send", "--bus=" + address(), "--print-reply",
                       "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + name});
    static const std::regex pid("uint32 (\\d+)");
    std::smatch m;
    return r.exitStatus == 0 && std::regex_search(r.out, m, pid) ? std::stoi(m[1]) : 0;
  }

 private:
  static std::string Config(const std::string& dir, const std::string& serviceDir) {
    const std::string config = dir + "/bus.conf";
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path=" + dir + "/bus</listen>"
              "<servicedir>" + serviceDir + "</servicedir>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    return config;
  }

  PrivateBus bus_;
};

// A dock: records the LauncherEntry updates sent on the bus (dbus-monitor).
class RecordingDock {
 public:
  RecordingDock(const std::string& address, const std::string& log)
      : monitor_(address, badge::kLauncherEntryInterface, log) {}

  bool Ready() const { return monitor_.Ready(kStall); }

  // "<app uri> <count> <visible>" of every update so far.
  std::vector<std::string> Updates() const {
    std::vector<std::string> out;
    for (const LauncherUpdate& u : LauncherUpdates(monitor_.Text()))
      out.push_back(u.appUri + " " + u.count + " " + u.visible);
    return out;
  }

 private:
  BusMonitor monitor_;
};

std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
         "</dict></plist>\n";
}

// An installed app with badges: the bundle with the built plug-in and the
// unread-count host beside its launcher.json, and its desktop entry.
std::string InstallApp(const std::string& dir, const std::string& home) {
  const std::string bundle = dir + "/Site.app";
  const std::string plugIn = bundle + "/Contents/PlugIns/Badge.docktileplugin";
  fs::create_directories(plugIn + "/Contents/MacOS");
  fs::copy_file(BuildDir() + "/VelmorantDockPlugin.docktileplugin/Contents/MacOS/VelmorantDockPlugin",
                plugIn + "/Contents/MacOS/VelmorantDockPlugin");
  WriteFile(plugIn + "/Contents/Info.plist",
            Plist("<key>NSPrincipalClass</key><string>BadgeTilePlugin</string>"
                  "<key>CFBundleExecutable</key><string>VelmorantDockPlugin</string>"
                  "<key>CFBundleIdentifier</key><string>" + std::string(kAppId) +
                  ".docktileplugin</string>"));
  WriteFile(bundle + "/Contents/Info.plist",
            Plist("<key>NSDockTilePlugIn</key><string>Badge.docktileplugin</string>"));
  WriteFile(bundle + "/Contents/Resources/launcher.json",
            std::string(R"({"BUNDLE_ID": ")") + kAppId + R"(", "ENABLE_BADGE": true})");
  fs::create_symlink(BinPath("badgehost"), bundle + "/Contents/Resources/badgehost");
  WriteFile(home + "/.local/share/applications/" + kAppId + ".desktop",
            "[Desktop Entry]\nType=Application\nName=Site\nExec=/bin/true\n"
            "X-Velmorant-Bundle=" + bundle + "\n");
  return bundle;
}

// The installed session service, pointing at the built Dock host.
void InstallSessionService(const std::string& serviceDir) {
  std::string text = ReadFile(SourceDir() + "/dockhost/com.velmorant.DockHost.service");
  const std::string placeholder = "@DOCKHOST@";
  ASSERT_NE(text.find(placeholder), std::string::npos);
  text.replace(text.find(placeholder), placeholder.size(), BinPath("dockhost"));
  WriteFile(serviceDir + "/" + kHostName + ".service", text);
}

std::string Framed(const std::string& body) {
  const uint32_t length = static_cast<uint32_t>(body.size());
  return std::string(reinterpret_cast<const char*>(&length), sizeof length) + body;
}

struct Publisher {
  const char* name;
  // Publishes 3 for the app in `bundle`, with `env`; its result.
  std::function<RunResult(const std::string& bundle, const RunOptions&)> publish;
};

TEST(DockHostActivationTest, TheFirstPublishedCountStartsTheHostAndReachesTheDock) {
  const Publisher publishers[] = {
      {"countwire", [](const std::string&, const RunOptions& o) {
         return testing::Run({BinPath("countwire"), "3", kAppId}, o);
       }},
      {"badgehost", [](const std::string& bundle, const RunOptions& o) {
         RunOptions fed = o;
         fed.stdinText = Framed(R"({"title":"(3) Inbox"})");
         return testing::Run({bundle + "/Contents/Resources/badgehost",
                     "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, fed);
       }},
  };
  for (const Publisher& publisher : publishers) {
    SCOPED_TRACE(publisher.name);
    TempDir dir;
    const std::string home = dir / "home";
    fs::create_directories(home);
    InstallSessionService(dir / "services");
    const std::string bundle = InstallApp(dir.path(), home);
    const std::map<std::string, std::string> env = {
        {"HOME", home}, {"XDG_DATA_HOME", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    ActivatingBus bus(dir.path(), dir / "services", env);
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    RecordingDock dock(bus.address(), dir / "dock.log");
    ASSERT_TRUE(dock.Ready());
    ASSERT_EQ(bus.Owner(kHostName), 0) << "a Dock host runs before any count";

    RunOptions options;
    options.env = env;
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    RunResult r = publisher.publish(bundle, options);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The host started after the announcement had gone by: the count it
    // shows is the one it read from the store.
    const std::vector<std::string> shown = {"application://com.example.site.desktop 3 true"};
    EXPECT_TRUE(WaitUntil([&] { return dock.Updates() == shown; }, kStall))
        << ReadFile(dir / "dock.log");
    const pid_t host = bus.Owner(kHostName);
    EXPECT_GT(host, 0);

    // A later count goes to the running host; the bus starts no other.
    EXPECT_EQ(testing::Run({BinPath("countwire"), "5", kAppId}, options).exitStatus, 0);
    const std::vector<std::string> changed = {shown[0],
                                              "application://com.example.site.desktop 5 true"};
    EXPECT_TRUE(WaitUntil([&] { return dock.Updates() == changed; }, kStall))
        << ReadFile(dir / "dock.log");
    EXPECT_EQ(bus.Owner(kHostName), host);

    if (host > 0) {
      ::kill(host, SIGTERM);
      EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(host); }, kStall));
    }
  }
}

}  // namespace
}  // namespace velmorant::testing
