// A hand-off brings the running browser's window to the front on a private X
// server, with a window manager (activation) and without one (raise and focus).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/profile_layout.h"
#include "tests/support/bundle_layout.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

namespace layout = ::velmorant::profile;

namespace fs = std::filesystem;
using ::velmorant::testing::BuildDir;
using ::velmorant::testing::ReadFile;
using ::velmorant::testing::RunOptions;
using ::velmorant::testing::RunResult;
using ::velmorant::testing::TempDir;
using ::velmorant::testing::WaitUntil;
using ::velmorant::testing::WriteFile;
using ::velmorant::testing::XvfbServer;

// Processes started for a test; killed and reaped when it ends.
class Processes {
 public:
  ~Processes() {
    for (pid_t pid : pids_) testing::KillAndReap(pid);
  }
  pid_t Start(const std::vector<std::string>& argv, const RunOptions& options) {
    pids_.push_back(testing::Start(argv, options));
    return pids_.back();
  }

 private:
  std::vector<pid_t> pids_;
};

class BringToFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok());
    x_.env = {{"DISPLAY", xvfb_.display()}, {"HOME", dir_ / "home"}};
    fs::create_directories(dir_ / "home");

    // A bundle whose lock names a running browser on its profile.
    const std::string profile = dir_ / "profile";
    executable_ = testing::MakeBundle({.dir = dir_.path(),
                                       .binDir = BuildDir() + "/bin",
                                       .launcherJson = R"({"APP_NAME": "Inner", )"
                                                       R"("CHROME_BINARY_NAME": "browser", )"
                                                       R"("PROFILE_DIR": ")" + profile + R"("})"})
                      .executable;
    browser_ = processes_.Start({BuildDir() + "/tests/fake_browser", "--user-data-dir=" + profile},
                                x_);
    WriteFile(profile + "/" + layout::kLockFile, std::to_string(browser_));
  }

  std::string X(const std::vector<std::string>& argv) {
    RunResult r = testing::Run(argv, x_);
    EXPECT_EQ(r.exitStatus, 0) << argv[0] << ": " << r.err;
    return r.out;
  }

  // The id of the window named `name`, once it exists.
  std::string WindowId(const std::string& name) {
    std::string id;
    WaitUntil([&] {
      RunResult r = testing::Run({"/usr/bin/xwininfo", "-name", name}, x_);
      size_t at = r.out.find("Window id: ");
      if (r.exitStatus != 0 || at == std::string::npos) return false;
      id = r.out.substr(at + 11, r.out.find(' ', at + 11) - at - 11);
      return true;
    });
    return id;
  }

  // A test window (xev), its events written to `name`.log.
  std::string OpenWindow(const std::string& name) {
    RunOptions o = x_;
    o.outFile = dir_ / (name + ".log");
    processes_.Start({"/usr/bin/stdbuf", "-oL", "/usr/bin/xev", "-event", "focus", "-geometry",
                      "100x100+10+10", "-name", name},
                     o);
    return WindowId(name);
  }

  void OwnWindow(const std::string& window, pid_t pid) {
    X({"/usr/bin/xprop", "-id", window, "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID",
       std::to_string(pid)});
  }

  // A window id as xprop prints it for a root property, "" when unset.
  std::string ActiveWindow() {
    std::string out = X({"/usr/bin/xprop", "-root", "_NET_ACTIVE_WINDOW"});
    size_t at = out.find("# ");
    return at == std::string::npos ? "" : out.substr(at + 2, out.find_first_of(",\n", at) - at - 2);
  }

  int HandOff() {
    return testing::Run({executable_}, x_).exitStatus;
  }

  // Top-level windows of the root, top of the stack first (as xwininfo lists them).
  std::vector<std::string> Stack() {
    std::vector<std::string> ids;
    std::string out = X({"/usr/bin/xwininfo", "-root", "-children"});
    for (size_t at = out.find("\n     0x"); at != std::string::npos;
         at = out.find("\n     0x", at + 1)) {
      size_t start = at + 6;
      ids.push_back(out.substr(start, out.find(' ', start) - start));
    }
    return ids;
  }

  TempDir dir_;
  std::string executable_;
  XvfbServer xvfb_;
  RunOptions x_;
  Processes processes_;
  pid_t browser_ = -1;
};

// xprop prints ids without leading zeros, xwininfo likewise: compare as numbers.
unsigned long Id(const std::string& hex) { return std::stoul(hex, nullptr, 16); }

TEST_F(BringToFrontTest, WindowManagerActivatesTheRecordedProcessWindow) {
  processes_.Start({"/usr/bin/openbox", "--sm-disable"}, x_);
  ASSERT_TRUE(WaitUntil([&] {
    return X({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
           std::string::npos;
  }));

  const std::string target = OpenWindow("target");
  OwnWindow(target, browser_);
  const std::string other = OpenWindow("other");
  ASSERT_TRUE(WaitUntil([&] {
    std::string active = ActiveWindow();
    return !active.empty() && Id(active) == Id(other);
  }));

  EXPECT_EQ(HandOff(), 0);
  EXPECT_TRUE(WaitUntil([&] {
    std::string active = ActiveWindow();
    return !active.empty() && Id(active) == Id(target);
  })) << "active: " << ActiveWindow() << ", target: " << target;
}

TEST_F(BringToFrontTest, WithoutWindowManagerRaisesAndFocusesTheWindow) {
  const std::string target = OpenWindow("target");
  OwnWindow(target, browser_);
  const std::string other = OpenWindow("other");
  ASSERT_THAT(Stack(), ::testing::ElementsAre(other, target));
  ASSERT_EQ(ReadFile(dir_ / "target.log").find("FocusIn"), std::string::npos);

  EXPECT_EQ(HandOff(), 0);
  EXPECT_THAT(Stack(), ::testing::ElementsAre(target, other));
  EXPECT_TRUE(WaitUntil([&] {
    return ReadFile(dir_ / "target.log").find("FocusIn") != std::string::npos;
  })) << ReadFile(dir_ / "target.log");
  EXPECT_EQ(ReadFile(dir_ / "other.log").find("FocusIn"), std::string::npos);
}

}  // namespace
}  // namespace velmorant
