#include "dockhost/app_updates.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/profile_layout.h"
#include "tests/support/test_support.h"

namespace velmorant::dockhost {
namespace {

namespace vt = velmorant::testing;

// Runs the main loop until `done` holds; false when it never does.
bool PumpUntil(const std::function<bool()>& done) {
  return vt::WaitUntil([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return done();
  }, std::chrono::seconds(60), std::chrono::milliseconds(5));
}

// The tool's stand-in: logs each run's start and end, and holds each run
// until the gate file is there.
class StandIn {
 public:
  StandIn() {
    vt::WriteFile(tool_, "#!/bin/sh\necho \"start $*\" >>'" + log_ + "'\nwhile [ ! -e '" + gate_ +
                             "' ]; do sleep 0.01; done\necho end >>'" + log_ + "'\n");
    ::chmod(tool_.c_str(), 0755);
  }
  std::string tool() const { return tool_; }
  std::string log() const { return vt::ReadFile(log_); }
  void Open() const { vt::WriteFile(gate_, ""); }

 private:
  vt::TempDir dir_;
  const std::string tool_ = dir_ / "make-bundle";
  const std::string log_ = dir_ / "runs";
  const std::string gate_ = dir_ / "gate";
};

TEST(AppUpdatesTest, RequestsDuringARunMakeOneMoreRunAfterIt) {
  StandIn tool;
  AppUpdates updates({tool.tool(), kUpdateOption}, stderr);
  updates.Request();
  ASSERT_TRUE(PumpUntil([&] { return tool.log() == "start --update\n"; })) << tool.log();
  updates.Request();
  updates.Request();
  updates.Request();
  EXPECT_TRUE(updates.busy());
  tool.Open();
  // The second run starts only after the first has ended, and no third follows.
  ASSERT_TRUE(PumpUntil([&] { return !updates.busy(); }));
  EXPECT_EQ(tool.log(), "start --update\nend\nstart --update\nend\n");
}

TEST(AppUpdatesTest, ARequestAfterARunStartsAnother) {
  StandIn tool;
  tool.Open();
  AppUpdates updates({tool.tool(), kUpdateOption}, stderr);
  updates.Request();
  ASSERT_TRUE(PumpUntil([&] { return !updates.busy(); }));
  updates.Request();
  ASSERT_TRUE(PumpUntil([&] { return !updates.busy(); }));
  EXPECT_EQ(tool.log(), "start --update\nend\nstart --update\nend\n");
}

TEST(AppUpdatesTest, AMissingToolIsNoRun) {
  vt::TempDir dir;
  AppUpdates updates({dir / "make-bundle", kUpdateOption}, stderr);
  updates.Request();
  EXPECT_FALSE(updates.busy());
}

TEST(AppUpdatesTest, ARunOutlivesItsRunner) {
  StandIn tool;
  {
    AppUpdates updates({tool.tool(), kUpdateOption}, stderr);
    updates.Request();
    ASSERT_TRUE(PumpUntil([&] { return tool.log() == "start --update\n"; }));
  }
  tool.Open();
  // Its end comes to no runner: nothing is started again, nothing crashes.
  ASSERT_TRUE(PumpUntil([&] { return tool.log() == "start --update\nend\n"; }));
  EXPECT_TRUE(PumpUntil([] { return !g_main_context_pending(nullptr); }));
}

TEST(AppStopsTest, TheLockRecordLeavingAnAppsProfileIsAStop) {
  vt::TempDir dir;
  const std::string profile = dir / "profile";
  const std::string lock = profile + "/" + profile::kLockFile;
  vt::WriteFile(dir / "applications/com.example.a.desktop",
                "[Desktop Entry]\nType=Application\nName=A\nExec=a\nX-Velmorant-Profile=" +
                    profile + "\n");
  vt::WriteFile(lock, "123");
  vt::WriteFile(profile + "/Local State", "{}");
  int stops = 0;
  AppStops watch(dir / "applications", [&] { ++stops; });

  // The browser's own files come and go without a stop.
  ::unlink((profile + "/Local State").c_str());
  ::unlink(lock.c_str());
  ASSERT_TRUE(PumpUntil([&] { return stops >= 1; }));
  vt::WriteFile(lock, "124");
  ::unlink(lock.c_str());
  ASSERT_TRUE(PumpUntil([&] { return stops >= 2; }));
  PumpUntil([] { return !g_main_context_pending(nullptr); });
  EXPECT_EQ(stops, 2);
}

}  // namespace
}  // namespace velmorant::dockhost
