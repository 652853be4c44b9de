// The launcher facing what another local account, or a damaged profile, can put
// in its way: run as a real program in a temporary bundle whose inner browser
// is the recording fake. Cross-account cases act as a second account.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/profile_layout.h"
#include "tests/support/bundle_fixture.h"
#include "tests/support/other_account.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

namespace layout = ::velmorant::profile;

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::velmorant::testing::Bundle;
using ::velmorant::testing::OtherAccount;
using ::velmorant::testing::ReadFile;
using ::velmorant::testing::RunOptions;
using ::velmorant::testing::RunResult;
using ::velmorant::testing::StaleLine;
using ::velmorant::testing::TempDir;
using ::velmorant::testing::WaitUntil;
using ::velmorant::testing::WriteFile;

bool AnyLogLineHas(const Bundle& b, const std::string& text) {
  for (const std::string& m : b.LogMessages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

// A file, a FIFO or a link to a device where the launcher reads: each launch
// must go on (no hang, no memory blow-up) and start the browser. The run's own
// deadline only detects a launcher that makes no progress.
struct Unreadable {
  const char* name;
  std::string entry;  // inside the profile
  std::function<void(const std::string&)> make;
};

void PrintTo(const Unreadable& u, std::ostream* os) { *os << u.name; }

void MakeFifo(const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; }
void LinkToDevZero(const std::string& p) { fs::create_symlink("/dev/zero", p); }

const std::string kDefaultPreferences =
    std::string(layout::kDefaultAccount) + "/" + layout::kPreferencesFile;
const std::string kDefaultSessions =
    std::string(layout::kDefaultAccount) + "/" + layout::kSessionsDir;

const Unreadable kUnreadables[] = {
    {"LockFileFifo", layout::kLockFile, MakeFifo},
    {"LocalStateFifo", layout::kLocalStateFile, MakeFifo},
    {"LocalStateDevZero", layout::kLocalStateFile, LinkToDevZero},
    {"PreferencesFifo", kDefaultPreferences, MakeFifo},
    {"PreferencesDevZero", kDefaultPreferences, LinkToDevZero},
};

class UnreadableProfileFileTest : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableProfileFileTest, NeitherHangsNorFailsTheLaunch) {
  const Unreadable& c = GetParam();
  Bundle b;
  fs::create_directories(b.profile() + "/" + layout::kDefaultAccount);
  fs::permissions(b.profile(), fs::perms::owner_all);
  c.make(b.profile() + "/" + c.entry);
  RunResult r = b.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const pid_t browser = b.OnlyBrowser();
  EXPECT_GT(browser, 0);
}

INSTANTIATE_TEST_SUITE_P(Hostile, UnreadableProfileFileTest, ::testing::ValuesIn(kUnreadables),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(HostileInputTest, LaunchLogThatIsAFifoDoesNotHang) {
  Bundle b;
  fs::create_directories(fs::path(b.logFile()).parent_path());
  MakeFifo(b.logFile());
  RunResult r = b.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_GT(b.OnlyBrowser(), 0);
}

TEST(HostileInputTest, WhatTheLauncherCreatesIsTheUsersAlone) {
  Bundle b;
  ASSERT_EQ(b.Run().exitStatus, 0);
  ASSERT_GT(b.OnlyBrowser(), 0);
  struct stat st;
  for (const std::string& dir : {b.profile(), b.profile() + "/" + layout::kDefaultAccount,
                                fs::path(b.logFile()).parent_path().string()}) {
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  ASSERT_EQ(::stat(b.logFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A PROFILE_DIR holding U+0000, cut at the NUL by every system call, would
// hold no lock record, and every activation would start another browser.
TEST(HostileInputTest, ProfileDirWithNulIsNoProfileDir) {
  Bundle b(R"("PROFILE_DIR": "/tmp/velmorant-nul\u0000/x")");
  for (int i = 0; i < 2; ++i) {
    RunResult r = b.Run();
    EXPECT_EQ(r.exitStatus, 1);
  }
  EXPECT_THAT(b.Records(), IsEmpty());
  EXPECT_TRUE(AnyLogLineHas(b, "は絶対パスではないので使いません"));
  EXPECT_FALSE(fs::exists("/tmp/velmorant-nul"));
}

// Started by bare name through PATH, argv[0] holds no "/": the bundle is not
// to be looked for next to whatever directory the user happens to be in.
TEST(HostileInputTest, BareNameThroughPathFindsItsOwnBundle) {
  Bundle b;
  TempDir trap;
  // <cwd>/../Resources/launcher.json names a browser of someone else's.
  fs::create_directories(trap / "cwd");
  const std::string evilRecords = trap / "evil-records";
  fs::create_directories(evilRecords);
  WriteFile(trap / "Resources/launcher.json",
            R"({"APP_NAME": "Evil", "CHROME_BINARY_NAME": "browser", "PROFILE_DIR": ")" +
                (trap / "profile") + R"("})");
  fs::create_directories(trap / "Resources/Evil.app/Contents/MacOS");
  fs::create_symlink(velmorant::testing::BuildDir() + "/tests/fake_browser",
                     trap / "Resources/Evil.app/Contents/MacOS/browser");
  TempDir bin;
  fs::create_symlink(b.executable(), bin / "X");

  RunOptions o = b.Options();
  o.env["PATH"] = bin.path() + ":/usr/bin:/bin";
  o.cwd = trap / "cwd";
  RunResult r = velmorant::testing::Run({"/bin/sh", "-c", "exec X"}, o);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_GT(b.OnlyBrowser(), 0);
  EXPECT_FALSE(fs::exists(trap / "profile"));
}

TEST(HostileInputTest, DotSlashInsideContentsMacOSFindsTheBundle) {
  Bundle b;
  RunOptions o = b.Options();
  o.cwd = fs::path(b.executable()).parent_path();
  RunResult r = velmorant::testing::Run({"./X"}, o);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_GT(b.OnlyBrowser(), 0);
}

// Processes that have `path` open.
std::vector<pid_t> HoldersOf(const std::string& path) {
  std::vector<pid_t> holders;
  std::error_code ec;
  for (const fs::directory_entry& proc : fs::directory_iterator("/proc", ec)) {
    const std::string name = proc.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const fs::directory_entry& fd : fs::directory_iterator(proc.path() / "fd", ec)) {
      if (fs::read_symlink(fd.path(), ec) == path) {
        holders.push_back(std::stoi(name));
        break;
      }
    }
  }
  return holders;
}

// Started with standard descriptors closed, the launcher must not let its
// claim take one of their numbers: as 0 it would be handed to the watchers and
// held for the browser's whole life, as 1 or 2 it would be silenced away.
TEST(HostileInputTest, ClosedStandardDescriptorsDoNotTakeTheClaim) {
  const struct {
    const char* what;
    std::vector<int> closed;
  } cases[] = {
      {"standard input", {0}},
      {"standard output", {1}},
      {"standard error", {2}},
      {"all three", {0, 1, 2}},
  };
  // Two clicks at once, a few times over: a claim that was silenced let both
  // start a browser now and then.
  for (const auto& c : cases) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      Bundle b;
      std::vector<pid_t> launchers;
      for (int click = 0; click < 2; ++click) {
        launchers.push_back(velmorant::testing::StartWith(
            {b.executable(), "--velmorant-no-activate"}, b.Options().env, [&c] {
              for (int fd : c.closed) ::close(fd);
            }));
      }
      for (pid_t launcher : launchers) {
        const std::optional<int> status =
            velmorant::testing::WaitForExitWithin(launcher, std::chrono::seconds(30));
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
      }
      ASSERT_TRUE(velmorant::testing::WaitForLaunchRecord(b.profile()));
      const pid_t browser = b.OnlyBrowser();
      ASSERT_GT(browser, 0);
      EXPECT_EQ(b.Browsers().size(), 1u);
      EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(browser));
      EXPECT_THAT(HoldersOf(b.profile() + "/" + layout::kClaimFile), IsEmpty());
    }
  }
}

// A profile directory that this user does not control is never used: one
// launch-log line says why, status 1, nothing in it touched, no browser.
struct Refusal {
  const char* name;
  bool needsOtherAccount;
  // Makes PROFILE_DIR (given) unusable; `victim` is a directory of the user's
  // that must survive.
  std::function<void(const std::string& profile, const std::string& victim,
                     const OtherAccount* other)>
      make;
  const char* reason;
};

// What another account leaves in a profile directory it made first: a
// Sessions link into the user's files.
void PlantSessionsLink(const std::string& profile, const std::string& victim) {
  fs::create_directories(profile + "/" + layout::kDefaultAccount);
  fs::create_directory_symlink(victim, profile + "/" + kDefaultSessions);
}

void GiveTo(const std::string& path, const OtherAccount& other) {
  ASSERT_EQ(::lchown(path.c_str(), other.uid, other.gid), 0) << path;
}

const Refusal kRefusals[] = {
    {"OwnedByAnotherAccount", true,
     [](const std::string& p, const std::string& v, const OtherAccount* o) {
       PlantSessionsLink(p, v);
       fs::permissions(p, fs::perms(0755));
       for (const std::string& e : {p, p + "/" + layout::kDefaultAccount, p + "/" + kDefaultSessions})
         GiveTo(e, *o);
     },
     "は、ほかのユーザーのものなので使いません"},
    {"LinkOfAnotherAccount", true,
     [](const std::string& p, const std::string& v, const OtherAccount* o) {
       const std::string real = p + ".real";
       PlantSessionsLink(real, v);
       fs::permissions(real, fs::perms(0700));
       fs::create_directory_symlink(real, p);
       GiveTo(p, *o);
     },
     "は、ほかのユーザーのリンクなので使いません"},
    {"WritableByOthers", false,
     [](const std::string& p, const std::string& v, const OtherAccount*) {
       PlantSessionsLink(p, v);
       fs::permissions(p, fs::perms(0777));
     },
     "は、ほかのユーザーも書き込めるので使いません"},
    {"WritableByGroup", false,
     [](const std::string& p, const std::string& v, const OtherAccount*) {
       PlantSessionsLink(p, v);
       fs::permissions(p, fs::perms(0770));
     },
     "は、ほかのユーザーも書き込めるので使いません"},
    {"NotADirectory", false,
     [](const std::string& p, const std::string&, const OtherAccount*) { WriteFile(p, "x"); },
     "はフォルダではないので使いません"},
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class ForeignProfileDirTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(ForeignProfileDirTest, IsRefusedAndLeftAlone) {
  const Refusal& c = GetParam();
  std::optional<OtherAccount> other;
  if (c.needsOtherAccount) {
    VELMORANT_OTHER_ACCOUNT_OR_SKIP(account);
    other = account;
  }
  Bundle b;
  TempDir victim;
  WriteFile(victim / "thesis.txt", "years of work");
  c.make(b.profile(), victim.path(), other ? &*other : nullptr);

  RunResult r = b.Run();
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_THAT(b.LogMessages(),
              Contains("プロファイルのフォルダ「" + b.profile() + "」" + c.reason));
  EXPECT_EQ(ReadFile(victim / "thesis.txt"), "years of work");
  EXPECT_FALSE(velmorant::testing::Exists(b.profile() + "/" + layout::kLockFile));
  EXPECT_FALSE(velmorant::testing::Exists(b.profile() + "/" + layout::kLocalStateFile));
  EXPECT_THAT(b.Records(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Hostile, ForeignProfileDirTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& p) { return std::string(p.param.name); });

// A directory above the profile that another account may write or replace
// lets it swap the profile for its own after every check: refused whether the
// profile exists yet or not, and nothing is made there. A sticky directory of
// the user's or root's, as /tmp, is fine.
TEST(HostileInputTest, ProfileBelowADirectoryAnotherAccountControls) {
  const struct {
    const char* what;
    mode_t parentMode;
    bool parentToOther;
    bool groupToOther;
    bool refused;
  } cases[] = {
      {"a parent of another account's", 0755, true, false, true},
      {"a sticky parent of another account's", 01777, true, false, true},
      {"a parent everyone may write", 0777, false, false, true},
      {"a parent another account's group may write", 0770, false, true, true},
      {"a sticky parent of the user's, as /tmp", 01777, false, false, false},
  };
  std::optional<OtherAccount> other = velmorant::testing::EnsureOtherAccount();
  for (const auto& c : cases) {
    for (const bool exists : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (exists ? ", profile there" : ", profile missing"));
      if ((c.parentToOther || c.groupToOther) && !other)
        GTEST_SKIP() << "needs root, to act as a second account";
      Bundle b;
      if (exists) {
        fs::create_directories(b.profile() + "/" + layout::kDefaultAccount);
        fs::permissions(b.profile(), fs::perms(0700));
      }
      ASSERT_EQ(::chmod(b.dir().c_str(), c.parentMode), 0);
      if (c.parentToOther) GiveTo(b.dir(), *other);
      if (c.groupToOther) ASSERT_EQ(::chown(b.dir().c_str(), ::geteuid(), other->gid), 0);

      RunResult r = b.Run();
      if (!c.refused) {
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_GT(b.OnlyBrowser(), 0);
        continue;
      }
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_THAT(b.LogMessages(),
                  Contains("プロファイルのフォルダ「" + b.profile() +
                           "」は、ほかのユーザーが置き換えられる「" + b.dir() +
                           "」を通るので使いません"));
      EXPECT_THAT(b.Records(), IsEmpty());
      EXPECT_EQ(velmorant::testing::Exists(b.profile()), exists);
      EXPECT_FALSE(velmorant::testing::Exists(b.lockFile()));
    }
  }
}

// The user's own profile may still hold links (put there by mistake, or
// restored from elsewhere): the session clean-up deletes them, never what
// they name, and a "Profile N" link is no account.
TEST(HostileInputTest, SessionCleanUpNeverFollowsLinks) {
  Bundle b;
  TempDir victim;
  WriteFile(victim / "keep/thesis.txt", "years of work");
  const std::string p = b.profile();
  fs::create_directories(p + "/" + kDefaultSessions);
  fs::permissions(p, fs::perms(0700));
  fs::create_directory_symlink(victim.path(), p + "/" + kDefaultSessions + "/link");
  fs::create_directories(p + "/" + kDefaultSessions + "/dir");
  fs::create_directory_symlink(victim.path(), p + "/" + kDefaultSessions + "/dir/inner");
  fs::create_directory_symlink(victim.path(), p + "/" + layout::kAccountPrefix + "2");
  fs::create_directories(p + "/" + layout::kAccountPrefix + "3");
  fs::create_directory_symlink(victim.path(), p + "/" + layout::kAccountPrefix + "3/" + layout::kSessionsDir);

  RunResult r = b.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_GT(b.OnlyBrowser(), 0);
  EXPECT_EQ(ReadFile(victim / "keep/thesis.txt"), "years of work");
  EXPECT_FALSE(velmorant::testing::Exists(p + "/" + kDefaultSessions + "/link"));
  EXPECT_FALSE(velmorant::testing::Exists(p + "/" + kDefaultSessions + "/dir"));
  EXPECT_FALSE(velmorant::testing::Exists(victim / layout::kPreferencesFile));
}

// Root may signal every process: a process of another account's that names
// this profile is still not this bundle's browser.
TEST(HostileInputTest, ProcessOfAnotherAccountIsNoRunningInstance) {
  VELMORANT_OTHER_ACCOUNT_OR_SKIP(other);
  Bundle b;
  fs::create_directories(b.profile());
  fs::permissions(b.profile(), fs::perms(0700));
  const pid_t impostor = velmorant::testing::StartWith(
      {"/bin/sh", "-c", "sleep 120; :", "sh", "--user-data-dir=" + b.profile()}, {}, other.Become());
  ASSERT_TRUE(WaitUntil([&] {
    return ReadFile("/proc/" + std::to_string(impostor) + "/cmdline").find("--user-data-dir") !=
           std::string::npos;
  }));
  WriteFile(b.lockFile(), std::to_string(impostor));

  RunResult r = b.Run();
  testing::KillAndReap(impostor);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(b.LogCount(StaleLine(std::to_string(impostor))), 1u);
  EXPECT_GT(b.OnlyBrowser(), 0);  // a browser of its own, its record written
}

// Another account that grabs every lock it can open must not stall a launch.
// (The run's deadline detects a launcher that waits on it for good.)
TEST(HostileInputTest, LocksHeldByAnotherAccountDoNotStallTheLaunch) {
  VELMORANT_OTHER_ACCOUNT_OR_SKIP(other);
  Bundle b;
  // A home that others can traverse, with an existing log directory from an
  // older version that others can read.
  const std::string logDir = fs::path(b.logFile()).parent_path();
  fs::create_directories(logDir);
  for (fs::path d = logDir; d != fs::path(b.dir()).parent_path(); d = d.parent_path())
    fs::permissions(d, fs::perms(0755));
  std::vector<pid_t> holders;
  for (const std::string& target : {b.executable(), logDir}) {
    holders.push_back(velmorant::testing::StartWith(
        {"/usr/bin/flock", "--exclusive", target, "/bin/sleep", "120"}, {}, other.Become()));
  }
  // Give the holders their locks before the launch.
  for (const std::string& target : {b.executable(), logDir}) {
    ASSERT_TRUE(WaitUntil([&] {
      return velmorant::testing::Run({"/usr/bin/flock", "--nonblock", "--shared", target,
                                      "/bin/true"})
                 .exitStatus != 0;
    })) << target;
  }

  RunResult r = b.Run();
  for (pid_t pid : holders) {
    testing::KillAndReap(pid);
  }
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const pid_t browser = b.OnlyBrowser();
  EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(browser));
  EXPECT_EQ(b.LogCount(velmorant::testing::LaunchLine(browser)), 1u);
}

// Chromium leaves DevToolsActivePort behind after a clean exit; a listener of
// anyone's on that port must not be taken for the browser by a page watcher.
TEST(HostileInputTest, StaleDevToolsPortFileIsRemovedBeforeTheStart) {
  Bundle b;
  fs::create_directories(b.profile());
  fs::permissions(b.profile(), fs::perms(0700));
  WriteFile(b.profile() + "/" + layout::kDevToolsPortFile, "9\n/devtools/browser/gone\n");
  ASSERT_EQ(b.Run({"--no-startup-window"}).exitStatus, 0);
  ASSERT_GT(b.OnlyBrowser(), 0);
  EXPECT_FALSE(velmorant::testing::Exists(b.profile() + "/" + layout::kDevToolsPortFile));
}

TEST(HostileInputTest, BackgroundModeWithoutRemoteControlSaysSo) {
  Bundle b(R"("ENABLE_REMOTE_CONTROL": false)");
  ASSERT_EQ(b.Run({"--no-startup-window"}).exitStatus, 0);
  ASSERT_GT(b.OnlyBrowser(), 0);
  EXPECT_EQ(b.LogCount("リモート操作がオフなので、最後のページを閉じてもブラウザは終わりません"), 1u);
}

}  // namespace
}  // namespace velmorant
