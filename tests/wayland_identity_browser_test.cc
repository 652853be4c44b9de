// In a Wayland session a bundle's browser runs on XWayland, so its windows
// keep the bundle's X11 class, which the desktop entry's StartupWMClass names.
// sway headless with Xwayland, run as a second account (sway refuses root).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/profile_layout.h"
#include "common/shell_quote.h"
#include "tests/support/browser_fixture.h"
#include "tests/support/png.h"
#include "tests/support/other_account.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace velmorant::testing {
namespace {

namespace layout = ::velmorant::profile;

namespace fs = std::filesystem;

constexpr char kBundleId[] = "com.velmorant.wayland";

// Every view of a sway tree (nodes and floating nodes, at any depth).
void Views(const nlohmann::json& node, std::vector<nlohmann::json>& out) {
  if (node.contains("shell")) out.push_back(node);
  for (const char* key : {"nodes", "floating_nodes"})
    if (node.contains(key))
      for (const auto& child : node[key]) Views(child, out);
}

TEST(WaylandIdentityBrowserTest, WindowsRunOnXWaylandWithTheBundleClass) {
  VELMORANT_OTHER_ACCOUNT_OR_SKIP(other);
  if (!Exists("/usr/bin/sway") || !Exists("/usr/bin/Xwayland"))
    GTEST_SKIP() << "needs sway and xwayland (tools/install-deps)";
  TempDir tmp;
  fs::permissions(tmp.path(), fs::perms(0755));
  const std::string home = tmp / "home";
  const std::string runtime = tmp / "run";
  for (const std::string& d : {home, runtime}) fs::create_directories(d);
  ASSERT_EQ(::chown(runtime.c_str(), other.uid, other.gid), 0);
  fs::permissions(runtime, fs::perms::owner_all);
  WriteFile(tmp / "sway.config", "xwayland enable\n");
  WriteFile(tmp / "icon.png", QuadrantPng(256, 256));
  std::vector<std::string> make = BundleToolCommand();
  make.insert(make.end(), {"--name", "Wayland", "--url", "http://127.0.0.1:9/", "--icon",
                           tmp / "icon.png", "--out-dir", tmp.path(), "--profile-dir",
                           home + "/profile", "--bundle-id", kBundleId, "--no-desktop-entry"});
  RunOptions o;
  o.env = {{"HOME", tmp / "maker"}, {"XDG_DATA_HOME", ""}};
  RunResult made = velmorant::testing::Run(make, o);
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  // The home becomes the account's only now: the tool, run by root, refuses a
  // profile below a directory another account owns. What it made there (the
  // app extension's host manifest) goes with it.
  ASSERT_TRUE(other.TakeOver(home));

  const std::map<std::string, std::string> session = {
      {"HOME", home}, {"XDG_RUNTIME_DIR", runtime}, {"PATH", "/usr/bin:/bin"},
      {"WLR_BACKENDS", "headless"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}, {"WLR_RENDERER", "pixman"},
      {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SWAYSOCK", ""}, {"XDG_SESSION_TYPE", ""}};
  const pid_t sway = StartWith({"/usr/bin/sway", "-c", tmp / "sway.config"}, session, other.Become());
  // sway, the browser's process group and Xwayland end with the test, however it ends.
  struct Ending {
    pid_t sway;
    std::string lock;
    ~Ending() {
      const std::string text = ReadFile(lock);
      if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
        ::kill(-static_cast<pid_t>(std::stol(text)), SIGKILL);
      ::kill(sway, SIGTERM);
      ::waitpid(sway, nullptr, 0);
    }
  } ending{sway, home + "/profile/" + layout::kLockFile};
  std::string socket;
  ASSERT_TRUE(PollUntil([&] {
    for (const auto& e : fs::directory_iterator(runtime))
      if (e.path().filename().string().rfind("sway-ipc.", 0) == 0) socket = e.path();
    return !socket.empty();
  }, 30s, 100ms));

  // Started from the compositor, the launcher gets its session: WAYLAND_DISPLAY,
  // the Xwayland DISPLAY, and XDG_SESSION_TYPE=wayland, which makes Chromium
  // choose Wayland unless told otherwise.
  const std::string launch = "env HOME=" + ShellQuote(home) + " XDG_SESSION_TYPE=wayland " +
                             ShellQuote(tmp / "Wayland.app/Contents/MacOS/Wayland") +
                             " --disable-gpu --disable-background-networking";
  auto runSwaymsg = [&](const std::vector<std::string>& args, const std::string& out) {
    std::vector<std::string> argv = {"/usr/bin/swaymsg", "-s", socket};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string command = "exec";
    for (const std::string& a : argv) command += " " + ShellQuote(a);
    const pid_t pid =
        StartWith({"/bin/sh", "-c", command + " >" + ShellQuote(out)}, session, other.Become());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  const std::string out = runtime + "/swaymsg.json";
  ASSERT_TRUE(runSwaymsg({"exec", launch}, out));

  std::vector<nlohmann::json> views;
  const bool mapped = PollUntil([&] {
    if (!runSwaymsg({"-t", "get_tree"}, out)) return false;
    auto tree = nlohmann::json::parse(ReadFile(out), nullptr, false);
    views.clear();
    if (!tree.is_discarded()) Views(tree, views);
    return !views.empty();
  }, 60s);

  ASSERT_TRUE(mapped) << ReadFile(out) << ReadFile(home + "/Library/Logs/Velmorant/launch.log");
  for (const auto& view : views) {
    EXPECT_EQ(view.value("shell", ""), "xwayland") << view.dump();
    ASSERT_TRUE(view.contains("window_properties")) << view.dump();
    EXPECT_EQ(view["window_properties"].value("class", ""), kBundleId) << view.dump();
  }
}

}  // namespace
}  // namespace velmorant::testing
