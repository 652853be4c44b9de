/*
 * Checks the display lookup from its parts up to the whole. The first three tests feed literal
 * entries, records and socket names to the pure parsers. The last one starts a private X server
 * and real child processes, then sets this process's own DISPLAY and XAUTHORITY, so that each
 * fallback has a different value and the result shows which source was used.
 */
#include "dockface/launch_services/display_target.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velmorant::launch_services {
namespace {

using ::velmorant::testing::RunOptions;

TEST(DisplayTargetTest, FromEnvironmentEntries) {
  struct Case {
    std::vector<std::string_view> entries;
    std::optional<std::string> display;
    std::optional<std::string> xauthority;
  } cases[] = {
      {{"DISPLAY=:3", "XAUTHORITY=/x/auth"}, ":3", "/x/auth"},
      {{"HOME=/h", "DISPLAY=:1"}, ":1", "/h/.Xauthority"},
      {{"DISPLAY=:1", "XAUTHORITY=", "HOME=/h"}, ":1", "/h/.Xauthority"},
      {{"DISPLAY=host:0.1"}, "host:0.1", std::nullopt},
      {{"DISPLAYX=:9", "DISPLAY=:2"}, ":2", std::nullopt},
      {{"DISPLAY=:1", "DISPLAY=:2"}, ":1", std::nullopt},
      {{"DISPLAY="}, std::nullopt, std::nullopt},
      {{"XAUTHORITY=/a", "HOME=/h"}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<DisplayTarget> t = DisplayTargetFromEnvironment(c.entries);
    // Presence is compared first and ends the test on a mismatch, so the dereferences below always
    // have a value on both sides.
    ASSERT_EQ(t.has_value(), c.display.has_value()) << ::testing::PrintToString(c.entries);
    if (!t) continue;
    EXPECT_EQ(t->display, *c.display);
    EXPECT_EQ(t->xauthority, c.xauthority);
  }
}

TEST(DisplayTargetTest, SplitEnvironRecord) {
  using V = std::vector<std::string_view>;
  // The explicit length keeps the embedded NULs; built from the pointer alone, the view would stop
  // after A=1.
  EXPECT_EQ(SplitEnvironRecord(std::string_view("A=1\0B=2\0", 8)), (V{"A=1", "B=2"}));
  // Leading NULs make empty entries, which are dropped, and the final entry counts without a
  // closing NUL.
  EXPECT_EQ(SplitEnvironRecord(std::string_view("\0\0A=1", 5)), (V{"A=1"}));
  EXPECT_EQ(SplitEnvironRecord(""), V{});
}

TEST(DisplayTargetTest, DisplayOfServerSocket) {
  using std::literals::string_view_literals::operator""sv;
  // The sv literal carries its length, so the name that starts with a NUL byte reaches the
  // function whole.
  struct Case {
    std::string_view name;
    std::optional<std::string> display;
  } cases[] = {
      {"/tmp/.X11-unix/X0", ":0"},
      {"\0/tmp/.X11-unix/X12"sv, ":12"},
      {"/tmp/.X11-unix/X", std::nullopt},
      {"/tmp/.X11-unix/X1a", std::nullopt},
      {"/tmp/.X11-unix/X1/x", std::nullopt},
      {"/run/dbus/system_bus_socket", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayOfServerSocket(c.name), c.display) << c.name;
}

class RunningProcesses {
 public:
  // Runs on an early return from a failed ASSERT too, so no child is left running or unreaped.
  ~RunningProcesses() {
    for (pid_t p : pids_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }
  // Started, and past its exec once its command line shows `program`.
  pid_t Start(const std::vector<std::string>& argv, const RunOptions& options) {
    const pid_t pid = testing::Start(argv, options);
    pids_.push_back(pid);
    EXPECT_TRUE(testing::WaitUntil([&] {
      return testing::ReadFile("/proc/" + std::to_string(pid) + "/cmdline").rfind(argv[0], 0) == 0;
    }));
    return pid;
  }

 private:
  std::vector<pid_t> pids_;
};

// A connection to the server comes first, then the target's environment, then
// this process's own.
TEST(DisplayTargetTest, OfProcess) {
  // The server is declared before the processes, so it is destroyed after them and outlives its
  // client.
  testing::XvfbServer server;
  ASSERT_TRUE(server.ok());
  ::setenv("DISPLAY", ":55", 1);
  ::setenv("XAUTHORITY", "/own/auth", 1);
  RunningProcesses processes;
  const pid_t named = processes.Start({"/bin/sleep", "1000"},
                                      {.env = {{"DISPLAY", ":77"}, {"XAUTHORITY", "/run/auth"}}});
  // Empty values count as unset in the lookup, so this process falls through to :55 and /own/auth.
  const pid_t bare = processes.Start({"/bin/sleep", "1000"},
                                     {.env = {{"DISPLAY", ""}, {"XAUTHORITY", ""}, {"HOME", ""}}});
  // Connected, with a DISPLAY that says otherwise.
  const pid_t connected = processes.Start(
      {"/usr/bin/xprop", "-display", server.display(), "-spy", "-root"},
      {.env = {{"DISPLAY", ":77"}, {"XAUTHORITY", ""}, {"HOME", "/h"}}});
  // Being past exec does not mean xprop has connected yet, so the test waits for the socket to
  // appear.
  ASSERT_TRUE(testing::WaitUntil([&] { return !ConnectedDisplays(connected).empty(); }));
  EXPECT_EQ(ConnectedDisplays(connected), std::vector<std::string>{server.display()});
  // A DISPLAY entry alone is not a connection: sleep opens no socket to a server.
  EXPECT_EQ(ConnectedDisplays(named), std::vector<std::string>{});

  // The first case mixes sources: the display comes from the socket, not from :77, while the
  // authority file comes from the target's HOME because its XAUTHORITY is empty.
  struct Case {
    pid_t pid;
    std::string display;
    std::string xauthority;
  } cases[] = {
      {connected, server.display(), "/h/.Xauthority"},
      {named, ":77", "/run/auth"},
      {bare, ":55", "/own/auth"},
  };
  for (const Case& c : cases) {
    std::optional<DisplayTarget> t = DisplayTargetOfProcess(c.pid);
    ASSERT_TRUE(t) << c.display;
    EXPECT_EQ(t->display, c.display);
    EXPECT_EQ(t->xauthority, c.xauthority) << c.display;
  }
  ::unsetenv("DISPLAY");
  // With no connection and no DISPLAY on either side there is no target, even though this
  // process's XAUTHORITY is still set.
  EXPECT_EQ(DisplayTargetOfProcess(bare), std::nullopt);
}

}  // namespace
}  // namespace velmorant::launch_services
