// A page's notification reaches the desktop's notification server under the
// app's own desktop entry, and a click on it reaches the page; an app made
// with --no-notifications shows none. The server is a small one on a private
// session bus that offers no other service.
#include <signal.h>
#include <sys/wait.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/browser_fixture.h"

namespace velmorant::testing {
namespace {

using ::testing::EndsWith;

// Owns org.freedesktop.Notifications; writes one JSON line when it is ready
// and one per Notify call, and answers each call with a click on the
// notification (the "default" action), as a user would: half a second later,
// or once the file named by its second argument is there.
constexpr char kServer[] = R"py(
import json, os, sys
from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""
PATH, IFACE = "/org/freedesktop/Notifications", "org.freedesktop.Notifications"
log = open(sys.argv[1], "a")
count = [0]

def record(entry):
    log.write(json.dumps(entry) + "\n")
    log.flush()

def click(conn, nid):
    if len(sys.argv) > 2 and not os.path.exists(sys.argv[2]):
        return True
    conn.emit_signal(None, PATH, IFACE, "ActionInvoked", GLib.Variant("(us)", (nid, "default")))
    return False

def call(conn, sender, path, iface, method, params, invocation):
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("recorder", "test", "1", "1.2")))
    elif method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        count[0] += 1
        record({"app_name": app, "summary": summary, "body": body, "actions": actions,
                "desktop_entry": hints.get("desktop-entry")})
        invocation.return_value(GLib.Variant("(u)", (count[0],)))
        GLib.timeout_add(500 if len(sys.argv) < 3 else 100, click, conn, count[0])
    else:
        invocation.return_value(None)

def acquired(conn, name):
    record({"ready": True})

def bus_acquired(conn, name):
    conn.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call)

Gio.bus_own_name(Gio.BusType.SESSION, IFACE, Gio.BusNameOwnerFlags.NONE, bus_acquired,
                 acquired, lambda c, n: sys.exit(1))
GLib.MainLoop().run()
)py";

// A session bus that activates nothing: a keyring or other service that an
// ordinary session bus could start might hold the browser's pages.
constexpr char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The page asks for nothing: it shows a notification at once and tells its
// fate, and a click on it, in its title. On a click it brings its window
// forward, as webmail and chat sites do: Chromium does not on its own.
constexpr char kPage[] = R"html(<!DOCTYPE html><html><head><meta charset="utf-8">
<title>waiting</title></head><body><script>
document.title = "permission " + Notification.permission;
const n = new Notification("Hello from the app", {body: "one new message"});
n.onshow = () => { document.title = "shown"; };
n.onerror = () => { document.title = "error " + Notification.permission; };
n.onclick = () => { window.focus(); document.title = "clicked"; };
</script></body></html>)html";

class NotificationBrowserTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    WriteFile(tmp_ / "bus.conf", kBusConfig);
    RunResult r = velmorant::testing::Run({"/usr/bin/dbus-daemon", "--config-file=" + (tmp_ / "bus.conf"),
                                           "--fork", "--print-address=1", "--print-pid=1"});
    std::istringstream lines(r.out);
    std::string pid;
    std::getline(lines, busAddress_);
    std::getline(lines, pid);
    ASSERT_FALSE(pid.empty()) << r.err;
    busPid_ = static_cast<pid_t>(std::stol(pid));
    server_.SetPage("/app", kPage);
  }

  void TearDown() override {
    BrowserTest::TearDown();
    if (notifier_ > 0) helpers_.push_back(notifier_);
    for (pid_t pid : helpers_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
  }

  std::map<std::string, std::string> Env() const {
    auto env = Environment();
    env["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
    return env;
  }

  // `clickWhen`: the file whose appearance clicks; none: a click at once.
  void StartNotificationServer(const std::string& clickWhen = "") {
    WriteFile(tmp_ / "server.py", kServer);
    RunOptions o;
    o.env = Env();
    std::vector<std::string> argv = {"/usr/bin/python3", tmp_ / "server.py", log_};
    if (!clickWhen.empty()) argv.push_back(clickWhen);
    notifier_ = Start(argv, o);
    ASSERT_TRUE(PollUntil([&] { return !Calls().empty(); }, 20s, 50ms)) << "no server";
  }

  // The Notify calls recorded so far (the first line says the server is up).
  std::vector<nlohmann::json> Calls() const {
    std::vector<nlohmann::json> calls;
    std::istringstream lines(ReadFile(log_));
    for (std::string line; std::getline(lines, line);)
      calls.push_back(nlohmann::json::parse(line, nullptr, false));
    return calls;
  }

  void LaunchApp() {
    RunOptions o;
    o.env = Env();
    RunResult r = velmorant::testing::Run({executable_}, o);
    ASSERT_EQ(r.exitStatus, 0) << r.err << LaunchLog();
    ASSERT_TRUE(WaitForLaunchRecord(profile_));
    ASSERT_NE(WaitForBrowser(), 0) << LaunchLog();
  }

  std::string PageTitle() const {
    auto pages = Pages();
    return pages.empty() ? "" : pages.front().value("title", "");
  }

  // The window _NET_ACTIVE_WINDOW names, and the process that made it.
  std::pair<std::string, std::string> ActiveWindow() const {
    std::smatch m;
    const std::string root = velmorant::testing::Run(
        {"/usr/bin/xprop", "-display", xvfb_.display(), "-root", "_NET_ACTIVE_WINDOW"}).out;
    static const std::regex id("# (0x[0-9a-f]+)");
    if (!std::regex_search(root, m, id) || m[1] == "0x0") return {};
    const std::string window = m[1];
    const std::string props = velmorant::testing::Run(
        {"/usr/bin/xprop", "-display", xvfb_.display(), "-id", window, "_NET_WM_PID"}).out;
    static const std::regex pid("= ([0-9]+)");
    return {window, std::regex_search(props, m, pid) ? m[1].str() : ""};
  }

  std::vector<pid_t> helpers_;
  std::string busAddress_;
  pid_t busPid_ = -1;
  pid_t notifier_ = -1;
  const std::string log_ = tmp_ / "notify.log";
};

TEST_F(NotificationBrowserTest, PageNotificationNamesTheAppsDesktopEntryAndItsClickReachesThePage) {
  BuildBundle();
  StartNotificationServer();
  LaunchApp();

  std::vector<nlohmann::json> calls;
  ASSERT_TRUE(PollUntil([&] { return (calls = Calls()).size() >= 2; }, 60s))
      << "no notification; page title: " << PageTitle();
  const nlohmann::json& call = calls[1];
  EXPECT_EQ(call["desktop_entry"], "com.velmorant.e2e") << call.dump();
  EXPECT_EQ(call["summary"], "Hello from the app");
  // Chromium puts the origin above the page's text.
  EXPECT_THAT(call["body"].get<std::string>(), EndsWith("one new message"));

  // The server clicked it: the page hears of it.
  std::string title;
  EXPECT_TRUE(PollUntil([&] { return (title = PageTitle()) == "clicked"; }, 30s)) << title;

  // The browser runs with Debian's settings, started without the script that
  // would name chromium.desktop.
  const pid_t browser = *browsers_.begin();
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(browser) + "/exe"),
            "/usr/lib/chromium/chromium");
  RunResult flags = velmorant::testing::Run(
      {"/bin/sh", "-c",
       "CHROMIUM_FLAGS=; for f in /etc/chromium.d/*; do case $f in */README|*.dpkg*) ;; "
       "*) . \"$f\" ;; esac; done; printf '%s\\n' $CHROMIUM_FLAGS"});
  std::istringstream words(flags.out);
  ProcessInfo info;
  for (const ProcessInfo& p : ListProcesses())
    if (p.pid == browser) info = p;
  // Chromium's rewritten command line shows an empty value's switch without "=".
  for (std::string flag; std::getline(words, flag);)
    EXPECT_TRUE(HasArgument(info, flag) ||
                (flag.ends_with("=") && HasArgument(info, flag.substr(0, flag.size() - 1))))
        << flag;
}

TEST_F(NotificationBrowserTest, AppMadeWithoutNotificationsShowsNone) {
  BuildBundle(QuadrantPng(256, 256), "{}", {"--remote-control", "--no-notifications"});
  StartNotificationServer();
  LaunchApp();

  // The page learns at once that it is denied; nothing reaches the server.
  std::string title;
  EXPECT_TRUE(PollUntil([&] { return (title = PageTitle()) == "error denied"; }, 60s)) << title;
  EXPECT_EQ(Calls().size(), 1u) << ReadFile(log_);
}

// The page's own focus on a click reaches the window manager: the app's
// window comes forward from behind another program's.
TEST_F(NotificationBrowserTest, ClickBringsTheAppWindowForwardWhenThePageFocuses) {
  RunOptions desktop;
  desktop.env = Env();
  helpers_.push_back(Start({"/usr/bin/openbox", "--sm-disable"}, desktop));
  ASSERT_TRUE(PollUntil([&] {
    return velmorant::testing::Run({"/usr/bin/xprop", "-display", xvfb_.display(), "-root",
                                    "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
           std::string::npos;
  }, 20s));
  BuildBundle();
  const std::string click = tmp_ / "click";
  StartNotificationServer(click);
  LaunchApp();
  const std::string browser = std::to_string(*browsers_.begin());
  ASSERT_TRUE(PollUntil([&] { return Calls().size() >= 2; }, 60s)) << PageTitle();
  ASSERT_TRUE(PollUntil([&] { return ActiveWindow().second == browser; }, 30s));

  // Another program's window takes the focus; then the user clicks.
  helpers_.push_back(Start({"/usr/bin/xmessage", "-display", xvfb_.display(), "elsewhere"}));
  ASSERT_TRUE(PollUntil([&] {
    auto active = ActiveWindow();
    return !active.first.empty() && active.second != browser;
  }, 20s));
  WriteFile(click, "");
  std::pair<std::string, std::string> active;
  EXPECT_TRUE(PollUntil([&] { return (active = ActiveWindow()).second == browser; }, 30s))
      << active.first << " of " << active.second << "; page title: " << PageTitle();
  EXPECT_EQ(PageTitle(), "clicked");
}

}  // namespace
}  // namespace velmorant::testing
