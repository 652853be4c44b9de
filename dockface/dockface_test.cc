// dockface as a program: its exit statuses, the Launch Services calls it makes
// (recorded by a library put in front with LD_PRELOAD), and their effect on X
// windows with the real library.
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "dockface/launch_services/identity_keeper.h"
#include "tests/support/png.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_client.h"

namespace velmorant {
namespace {

namespace vt = ::velmorant::testing;
using Clock = std::chrono::steady_clock;

// 4x3, opaque but for one fully transparent pixel: exact through every encoding.
constexpr int kWidth = 4, kHeight = 3;
const uint32_t kArgb[kWidth * kHeight] = {
    0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456,  //
    0xFFFFFFFF, 0xFF000000, 0x00000000, 0xFF9ABCDE,  //
    0xFF010203, 0xFFFEFDFC, 0xFF808080, 0xFF7F7F7F,
};

pid_t StartProgram(const std::vector<std::string>& argv, const vt::RunOptions& options) {
  const pid_t pid = vt::Start(argv, options);
  // Once it has exec'ed, its environment is the one it was given.
  EXPECT_TRUE(vt::WaitUntil([&] {
    return vt::ReadFile("/proc/" + std::to_string(pid) + "/cmdline").rfind(argv[0], 0) == 0;
  }));
  return pid;
}

pid_t StartSleeper(const vt::RunOptions& options = {}) {
  return StartProgram({"/bin/sleep", "1000"}, options);
}

pid_t GonePid() {
  const pid_t pid = vt::Start({"/bin/true"});
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::optional<int> WaitForExit(pid_t pid, std::chrono::seconds deadline) {
  int status = 0;
  if (!vt::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, deadline)) {
    vt::KillAndReap(pid);
    return std::nullopt;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The size of the icon data differs with the encoder; its TIFF header does not.
std::string WithoutDataSize(std::string line) {
  const size_t at = line.find("value=data:");
  if (at == std::string::npos) return line;
  const size_t begin = at + std::strlen("value=data:");
  return line.replace(begin, line.find(':', begin) - begin, "N");
}

class DockfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint32_t> argb(std::begin(kArgb), std::end(kArgb));
    vt::WriteFile(icns_, vt::IcnsOf(vt::EncodePng(kWidth, kHeight, argb)));
    vt::WriteFile(text_, "no image here\n");
  }

  vt::RunOptions Recording() const {
    vt::RunOptions o;
    o.env = {{"LD_PRELOAD", vt::BuildDir() + "/tests/libvelmorant_ls_recorder.so"},
             {"VELMORANT_LS_RECORD", record_},
             {"DISPLAY", ""},
             {"XAUTHORITY", ""}};
    // Under AddressSanitizer a library loaded before its runtime would stop
    // the program at start.
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] =
        (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
    return o;
  }

  vt::TempDir dir_;
  const std::string icns_ = dir_ / "icon.icns";
  const std::string text_ = dir_ / "notes.txt";
  const std::string record_ = dir_ / "calls";
};

std::string Create(pid_t pid) { return "create allocator=default pid=" + std::to_string(pid); }
std::string IconCall(pid_t pid) {
  return "set session=-2 asn=" + std::to_string(pid) +
         " key=ApplicationIcon value=data:N:49492a00 slot=empty";
}
std::string NameCall(pid_t pid, const std::string& name) {
  return "set session=-2 asn=" + std::to_string(pid) + " key=LSDisplayName value=string:\"" +
         name + "\" slot=empty";
}

TEST_F(DockfaceTest, ExitStatusesBeforeTheFirstPass) {
  const pid_t live = StartSleeper({.env = {{"DISPLAY", ""}}});
  const std::string pid = std::to_string(live);
  const std::string gone = std::to_string(GonePid());
  struct Case {
    std::vector<std::string> args;
    bool recorded;  // the recording library in front
    std::vector<std::string> calls;
  } cases[] = {
      {{}, true, {}},
      {{pid}, true, {}},
      {{"", icns_}, true, {}},
      {{" " + pid, icns_}, true, {}},
      {{pid + " ", icns_}, true, {}},
      {{"0x10", icns_}, true, {}},
      {{"2147483648", icns_}, true, {}},
      {{"+", icns_}, true, {}},
      {{pid, dir_ / "missing.icns"}, true, {}},
      {{pid, text_}, true, {}},
      // Accepted with a sign; the recorder knows no application for a gone pid.
      {{"+" + gone, icns_, "Name"}, true, {"create allocator=default pid=" + gone}},
      // The real library: a gone process, and a live one with no display anywhere.
      {{gone, icns_}, false, {}},
      {{pid, icns_, "Name"}, false, {}},
  };
  for (const Case& c : cases) {
    std::remove(record_.c_str());
    std::vector<std::string> argv = {vt::BinPath("dockface")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    vt::RunOptions options = Recording();
    if (!c.recorded) options.env.erase("LD_PRELOAD");
    const vt::RunResult r = vt::Run(argv, options);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exitStatus, 1) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(Lines(vt::ReadFile(record_)), c.calls) << label;
  }
  vt::KillAndReap(live);
}

struct Passes {
  const char* label;
  std::vector<std::string> nameArg;  // empty: no third argument
  bool targetLives;
};

void PrintTo(const Passes& p, std::ostream* os) { *os << p.label; }

class DockfacePassesTest : public DockfaceTest, public ::testing::WithParamInterface<Passes> {};

// dockface_quick is dockface with waits of 0.3, 0.8 and 1.5 seconds.
TEST_P(DockfacePassesTest, CallSequence) {
  const Passes& p = GetParam();
  const pid_t target = StartSleeper();
  std::vector<std::string> argv = {vt::BuildDir() + "/tests/dockface_quick",
                                   std::to_string(target), icns_};
  argv.insert(argv.end(), p.nameArg.begin(), p.nameArg.end());

  std::vector<std::string> pass = {IconCall(target)};
  if (!p.nameArg.empty()) pass.push_back(NameCall(target, p.nameArg[0]));
  auto passesIn = [&](const std::vector<std::string>& lines) {
    return lines.empty() ? 0 : (lines.size() - 1) / pass.size();
  };

  const auto start = Clock::now();
  const pid_t dockface = vt::Start(argv, Recording());
  size_t passes = 4;
  if (!p.targetLives) {
    ASSERT_TRUE(vt::WaitUntil([&] { return passesIn(Lines(vt::ReadFile(record_))) >= 1; }));
    vt::KillAndReap(target);
    // Passes already made stay; at most one that had begun may follow, and
    // none after that.
    passes = passesIn(Lines(vt::ReadFile(record_)));
    ASSERT_LT(passes, 4u) << "the target outlived the schedule";
  }
  EXPECT_EQ(WaitForExit(dockface, std::chrono::seconds(60)), 0);
  const auto elapsed = Clock::now() - start;
  if (p.targetLives) {
    vt::KillAndReap(target);
    EXPECT_GE(elapsed, std::chrono::milliseconds(2600));
  }
  std::vector<std::string> got = Lines(vt::ReadFile(record_));
  for (std::string& line : got) line = WithoutDataSize(line);
  if (!p.targetLives) passes = std::min(passesIn(got), passes + 1);
  std::vector<std::string> expected = {Create(target)};
  for (size_t i = 0; i < passes; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, DockfacePassesTest,
    ::testing::Values(Passes{"GoneWithName", {"Mail \"$HOME\" `x`"}, false},
                      Passes{"GoneIconOnly", {}, false},
                      Passes{"LivesEmptyName", {""}, true}),
    [](const ::testing::TestParamInfo<Passes>& param) { return param.param.label; });

// --- The real library under a private X server.

std::string ExpectedNetWmIcon() {
  std::vector<uint32_t> v = {kWidth, kHeight};
  v.insert(v.end(), std::begin(kArgb), std::end(kArgb));
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
}

TEST_F(DockfaceTest, SetsIconAndNameOnEveryTopLevelWindowOfThePid) {
  vt::XvfbServer server;
  ASSERT_TRUE(server.ok());
  vt::X11Client x(server.display());
  ASSERT_TRUE(x.ok());
  const xcb_atom_t netWmIcon = x.Atom("_NET_WM_ICON");
  const xcb_atom_t netWmIconName = x.Atom("_NET_WM_ICON_NAME");
  const xcb_atom_t utf8 = x.Atom("UTF8_STRING");

  // dockface, a watcher, starts without a display. It finds the target's from
  // the target's connection to the server, or else from its environment.
  struct Case {
    std::string name;
    xcb_atom_t legacyType;
    std::string legacyBytes;
    bool connected;  // a target connected to the server, with no DISPLAY
  } cases[] = {
      {"Caf\xC3\xA9 \"$HOME\"", XCB_ATOM_STRING, "Caf\xE9 \"$HOME\"", false},
      {"\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB", utf8, "\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t target =
        c.connected
            ? StartProgram({"/usr/bin/xprop", "-display", server.display(), "-spy", "-root"},
                           {.env = {{"DISPLAY", ""}, {"XAUTHORITY", ""}}})
            : StartProgram({"/bin/sleep", "1000"},
                           {.env = {{"DISPLAY", server.display()}, {"XAUTHORITY", ""}}});
    const uint32_t pid = static_cast<uint32_t>(target);
    const xcb_window_t top = x.Window(XCB_NONE, pid);
    const xcb_window_t frame = x.Window(XCB_NONE, std::nullopt);
    const xcb_window_t reparented = x.Window(frame, pid);
    const xcb_window_t stranger = x.Window(XCB_NONE, static_cast<uint32_t>(::getpid()));
    x.SetText(stranger, XCB_ATOM_WM_ICON_NAME, "keep");

    const pid_t dockface =
        vt::Start({vt::BinPath("dockface"), std::to_string(target), icns_, c.name},
                  {.env = {{"DISPLAY", ""}, {"XAUTHORITY", ""}}});
    const std::string icon = ExpectedNetWmIcon();
    EXPECT_TRUE(vt::WaitUntil([&] {
      return x.Get(top, netWmIcon).bytes == icon && x.Get(reparented, netWmIcon).bytes == icon &&
             x.Get(top, XCB_ATOM_WM_ICON_NAME).bytes == c.legacyBytes &&
             x.Get(reparented, XCB_ATOM_WM_ICON_NAME).bytes == c.legacyBytes;
    }));
    vt::KillAndReap(dockface);
    vt::KillAndReap(target);

    for (xcb_window_t w : {top, reparented}) {
      EXPECT_EQ(x.Get(w, netWmIcon).type, XCB_ATOM_CARDINAL);
      EXPECT_EQ(x.Get(w, XCB_ATOM_WM_ICON_NAME).type, c.legacyType);
      EXPECT_EQ(x.Get(w, netWmIconName).type, utf8);
      EXPECT_EQ(x.Get(w, netWmIconName).bytes, c.name);
    }
    EXPECT_EQ(x.Get(frame, netWmIcon).type, XCB_ATOM_NONE);
    EXPECT_EQ(x.Get(stranger, netWmIcon).type, XCB_ATOM_NONE);
    EXPECT_EQ(x.Get(stranger, XCB_ATOM_WM_ICON_NAME).bytes, "keep");
  }
}

// The keeper looks for the process's windows before it reads the items that
// wait in its socket; a window found then gets them once they are read.
TEST_F(DockfaceTest, KeeperGivesItemsToWindowsFoundBeforeThem) {
  vt::XvfbServer server;
  ASSERT_TRUE(server.ok());
  vt::X11Client x(server.display());
  ASSERT_TRUE(x.ok());
  const pid_t target = StartSleeper();
  const xcb_window_t window = x.Window(XCB_NONE, static_cast<uint32_t>(target));
  std::unique_ptr<launch_services::IdentityKeeper> keeper =
      launch_services::IdentityKeeper::Start(target, {server.display(), std::nullopt});
  ASSERT_TRUE(keeper);
  const std::vector<uint32_t> icon = {1, 1, 0xff336699};
  keeper->SetIcon(icon);
  keeper->SetIconName("Mail");
  const xcb_atom_t netWmIcon = x.Atom("_NET_WM_ICON");
  EXPECT_TRUE(vt::WaitUntil([&] {
    return x.Get(window, netWmIcon).bytes ==
               std::string(reinterpret_cast<const char*>(icon.data()), icon.size() * 4) &&
           x.Get(window, XCB_ATOM_WM_ICON_NAME).bytes == "Mail";
  }));
  keeper.reset();
  vt::KillAndReap(target);
}

// Launch Services keeps the items for the life of the process: windows it
// opens after the last pass, and names it writes over ours, take them again.
TEST_F(DockfaceTest, WindowsOpenedAfterThePassesTakeTheItems) {
  vt::XvfbServer server;
  ASSERT_TRUE(server.ok());
  vt::X11Client x(server.display());
  ASSERT_TRUE(x.ok());
  const xcb_atom_t netWmIcon = x.Atom("_NET_WM_ICON");
  const pid_t target = StartSleeper({.env = {{"DISPLAY", server.display()}, {"XAUTHORITY", ""}}});
  const uint32_t pid = static_cast<uint32_t>(target);
  const xcb_window_t first = x.Window(XCB_NONE, pid);
  const std::vector<std::string> argv = {vt::BuildDir() + "/tests/dockface_quick",
                                         std::to_string(target), icns_, "Mail"};
  const vt::RunResult passes = vt::Run(argv, {.env = {{"DISPLAY", ""}, {"XAUTHORITY", ""}}});
  ASSERT_EQ(passes.exitStatus, 0);
  const std::string icon = ExpectedNetWmIcon();
  EXPECT_EQ(x.Get(first, netWmIcon).bytes, icon);

  // The browser's way: the window first, its pid a moment later; and a client
  // of a frame, as a window manager makes it.
  const xcb_window_t late = x.Window(XCB_NONE, std::nullopt);
  x.SetPid(late, pid);
  const xcb_window_t frame = x.Window(XCB_NONE, std::nullopt);
  const xcb_window_t framed = x.Window(frame, pid);
  const xcb_window_t stranger = x.Window(XCB_NONE, static_cast<uint32_t>(::getpid()));
  x.SetText(first, XCB_ATOM_WM_ICON_NAME, "Inbox (3)");
  EXPECT_TRUE(vt::WaitUntil([&] {
    return x.Get(late, netWmIcon).bytes == icon && x.Get(framed, netWmIcon).bytes == icon &&
           x.Get(late, XCB_ATOM_WM_ICON_NAME).bytes == "Mail" &&
           x.Get(first, XCB_ATOM_WM_ICON_NAME).bytes == "Mail";
  }));
  EXPECT_EQ(x.Get(stranger, netWmIcon).type, XCB_ATOM_NONE);
  EXPECT_EQ(x.Get(frame, netWmIcon).type, XCB_ATOM_NONE);

  // The keeper ends with the process.
  auto keepers = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string cmdline = vt::ReadFile(e.path().string() + "/cmdline");
      if (cmdline.rfind(argv[0] + '\0' + argv[1] + '\0', 0) == 0) ++n;
    }
    return n;
  };
  EXPECT_EQ(keepers(), 1);
  vt::KillAndReap(target);
  EXPECT_TRUE(vt::WaitUntil([&] { return keepers() == 0; }));
}

}  // namespace
}  // namespace velmorant
