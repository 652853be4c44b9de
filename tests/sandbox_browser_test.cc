// Chromium started through a bundle's inner browser app keeps its sandbox for
// an ordinary account: the launcher's --no-sandbox is dropped by the wrapper
// unless the browser runs as root. Runs the bundle as a second local account.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/profile_layout.h"
#include "tests/support/browser_fixture.h"
#include "tests/support/png.h"
#include "tests/support/other_account.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace velmorant::testing {
namespace {

namespace layout = ::velmorant::profile;

namespace fs = std::filesystem;

std::string Field(const std::string& status, const std::string& name) {
  const size_t at = status.find("\n" + name + ":");
  if (at == std::string::npos) return "";
  const size_t start = status.find_first_not_of(" \t", at + name.size() + 2);
  return status.substr(start, status.find('\n', start) - start);
}

TEST(SandboxBrowserTest, OrdinaryAccountRunsRenderersUnderSeccomp) {
  VELMORANT_OTHER_ACCOUNT_OR_SKIP(other);
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  TempDir tmp;
  // The account must reach the bundle, its home and the test's files.
  fs::permissions(tmp.path(), fs::perms(0755));
  const std::string home = tmp / "home";
  fs::create_directories(home);
  WriteFile(tmp / "icon.png", QuadrantPng(256, 256));
  RunResult made = velmorant::testing::Run({SourceDir() + "/bundletool/make-bundle", "--name", "Sandboxed", "--url",
                        "http://127.0.0.1:9/", "--icon", tmp / "icon.png", "--bin-dir",
                        BuildDir() + "/bin", "--out-dir", tmp.path(), "--profile-dir",
                        home + "/profile", "--bundle-id", "com.velmorant.sandbox"});
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  // The home becomes the account's only now: the tool, run by root, refuses a
  // profile below a directory another account owns. What it made there (the
  // app extension's host manifest) goes with it.
  ASSERT_TRUE(other.TakeOver(home));
  const std::string profile = home + "/profile";

  const pid_t launcher = StartWith(
      {tmp / "Sandboxed.app/Contents/MacOS/Sandboxed", "--disable-gpu",
       "--disable-background-networking"},
      {{"HOME", home}, {"DISPLAY", xvfb.display()}, {"XAUTHORITY", ""},
       {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}, {"WAYLAND_DISPLAY", ""},
       {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", ""}, {"XDG_DATA_HOME", ""}},
      other.Become());
  int status = 0;
  ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << ReadFile(home + "/Library/Logs/Velmorant/launch.log");

  pid_t browser = 0;
  ASSERT_TRUE(PollUntil([&] {
    const std::string text = ReadFile(profile + "/" + layout::kLockFile);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    browser = static_cast<pid_t>(std::stol(text));
    return browser > 0 && browser != launcher;
  }, 30s));

  // Renderers of this account's browser (other browsers on the machine run as root).
  const std::string uid = std::to_string(other.uid);
  auto ownedByOther = [&](pid_t pid) {
    return Field(ReadFile("/proc/" + std::to_string(pid) + "/status"), "Uid").rfind(uid + "\t", 0) ==
           0;
  };
  // A renderer just forked from the zygote turns its filter on as it starts:
  // wait until there are renderers and every one runs with seccomp mode 2.
  std::vector<std::string> seccomp;
  const bool sandboxed = PollUntil([&] {
    seccomp.clear();
    for (const ProcessInfo& p : ListProcesses())
      if (HasArgument(p, "--type=renderer") && ownedByOther(p.pid))
        seccomp.push_back(Field(ReadFile("/proc/" + std::to_string(p.pid) + "/status"), "Seccomp"));
    return !seccomp.empty() &&
           std::all_of(seccomp.begin(), seccomp.end(), [](const auto& m) { return m == "2"; });
  }, 30s);

  std::vector<std::string> browserArgs;
  for (const ProcessInfo& p : ListProcesses())
    if (p.pid == browser) browserArgs = p.argv;

  for (const ProcessInfo& p : ListProcesses())
    if (ownedByOther(p.pid)) ::kill(p.pid, SIGKILL);

  ASSERT_FALSE(browserArgs.empty());
  EXPECT_FALSE(HasArgument(ProcessInfo{.pid = browser, .argv = browserArgs}, "--no-sandbox"));
  EXPECT_TRUE(HasArgument(ProcessInfo{.pid = browser, .argv = browserArgs}, "--user-data-dir=" + profile));
  EXPECT_TRUE(sandboxed) << "renderers' seccomp modes: " << ::testing::PrintToString(seccomp);
}

}  // namespace
}  // namespace velmorant::testing
