/*
 * Runs prepareProfile on temporary profile directories and checks what is left on disk, which
 * files it returns for syncing and which problem it names. Most tests lay out a directory, go
 * through Prepare with the small config from ConfigFor, and read the result back; the tests that
 * need the created flag or the problem text call prepareProfile directly. The clock is fixed, so
 * time stamps can be compared exactly. Lock tests use this process's pid as a live one and a
 * reaped child's as a dead one.
 */
#include "launcher/profile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/profile_layout.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The half second is exact in a double and must survive into the time stamp: (1700000000.5 +
// 11644473600) * 1000000 gives 13344473600500000.
constexpr double kNow = 1700000000.5;

// No test here has a placement to check; asking for screens is a fault.
// Returns the first-run files left to be synced.
std::vector<std::string> Prepare(const Config& config) {
  LazyScreens screens([]() -> std::vector<platform::Screen> {
    ADD_FAILURE() << "screens asked for";
    return {};
  });
  return prepareProfile(config, screens, [] { return kNow; });
}

// The texts are "{}" rather than empty because an empty file is filled in again only when its
// configured text is not empty. RESTORE_SESSION and the extension list keep their defaults.
Config ConfigFor(const std::string& profileDir) {
  Config c;
  c.PROFILE_DIR = profileDir;
  c.PREFS_JSON = "{}";
  c.BOOKMARKS_JSON = "{}";
  c.LOCAL_STATE_JSON = "{}";
  return c;
}

// An atomic rewrite gives the file a new inode.
ino_t InodeOf(const std::string& path) {
  // Gives 0 when the file cannot be looked up.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The child must be reaped before its pid counts as dead: kill(pid, 0) still succeeds for a
// process that has ended but has not been waited for.
pid_t DeadPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(ProfileTest, ChromeTimestamp) {
  EXPECT_EQ(ChromeTimestamp(1700000000.5), "13344473600500000");
  EXPECT_EQ(ChromeTimestamp(0), "11644473600000000");
  // 1.9 microseconds after 1601: truncated, not rounded.
  EXPECT_EQ(ChromeTimestamp(-11644473600.0 + 0x1p-19), "1");
}

// An entry goes when it is not a link, or when its link names an existing file and ends in the pid
// of a process that does not run. A target without a readable pid is kept, as nothing shows its
// owner is gone. Hence 2147483647 is removed, being a valid pid with no process, while 2147483648
// does not fit a pid and stays. A dangling link stays even with a dead pid, because the existence
// check skips it before its target is read.
TEST(ProfileTest, StaleLockEntries) {
  const std::string live = std::to_string(::getpid());
  const std::string dead = std::to_string(DeadPid());
  enum Kind { kFile, kDirectory, kLinkToFile, kDanglingLink };
  const struct {
    const char* what;
    const char* name;
    Kind kind;
    std::string target;  // file created (kLinkToFile) and named by the link
    bool kept;
  } cases[] = {
      {"regular file", "SingletonLock", kFile, "", false},
      {"directory with contents", "SingletonSocket", kDirectory, "", false},
      {"dangling host-pid link", "SingletonLock", kDanglingLink, "myhost-" + live, true},
      {"dangling link to a dead pid", "SingletonLock", kDanglingLink, "myhost-" + dead, true},
      {"live pid", "SingletonSocket", kLinkToFile, "socket-dir-x-" + live, true},
      {"dead pid", "SingletonSocket", kLinkToFile, "socket-dir-x-" + dead, false},
      {"dead pid with a plus sign", "SingletonCookie", kLinkToFile, "c-+" + dead, false},
      {"live pid with a plus sign", "SingletonCookie", kLinkToFile, "c-+" + live, true},
      {"dashes at the end are dropped", "SingletonCookie", kLinkToFile, "c-" + dead + "--", false},
      {"pid 0 names no process", "SingletonLock", kLinkToFile, "host-0", false},
      {"last part not a number", "SingletonLock", kLinkToFile, "host-12x", true},
      {"no dash at all", "SingletonCookie", kLinkToFile, "cookie", true},
      {"largest 32-bit pid", "SingletonLock", kLinkToFile, "host-2147483647", false},
      {"beyond 32 bits", "SingletonLock", kLinkToFile, "host-2147483648", true},
      {"a space in the number", "SingletonLock", kLinkToFile, "host- " + dead, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string entry = dir / c.name;
    switch (c.kind) {
      case kFile:
        WriteFile(entry, "x");
        break;
      case kDirectory:
        // Contents make this a test of recursive removal; a plain unlink or rmdir would fail on
        // it.
        WriteFile(entry + "/inner/file", "x");
        break;
      case kLinkToFile:
        // The link target is relative, so it resolves in the link's own directory, where this file
        // is made. Without the file the link would dangle and be kept whatever its pid.
        WriteFile(dir / c.target, "target");
        ASSERT_EQ(::symlink(c.target.c_str(), entry.c_str()), 0);
        break;
      case kDanglingLink:
        ASSERT_EQ(::symlink(c.target.c_str(), entry.c_str()), 0);
        break;
    }
    Prepare(ConfigFor(dir.path()));
    // Exists has to see the link itself here: the dangling links that are kept count as present.
    EXPECT_EQ(Exists(entry), c.kept);
    if (c.kind == kLinkToFile) {
      EXPECT_EQ(ReadFile(dir / c.target), "target");  // a link goes, never what it names
    }
  }
}

TEST(ProfileTest, AbsoluteLinkTargetWithDashesInItsPath) {
  TempDir dir;
  TempDir other;
  // Only the end of the target is the pid; the dashes before it belong to the name. The file lies
  // outside the profile and must outlive the link.
  const std::string target = other / ("tmp-sock-" + std::to_string(DeadPid()));
  WriteFile(target, "socket");
  ASSERT_EQ(::symlink(target.c_str(), (dir / "SingletonSocket").c_str()), 0);
  Prepare(ConfigFor(dir.path()));
  EXPECT_FALSE(Exists(dir / "SingletonSocket"));
  EXPECT_TRUE(Exists(target));
}

TEST(ProfileTest, FirstRunOnAMissingProfileDirectory) {
  TempDir root;
  // The parents are missing too. Prepare passes created as false, so the directory fails to open
  // and the lock and session steps are skipped, while the later steps make the whole path.
  const std::string profile = root / "Apps/Site/Profile";
  Config config = ConfigFor(profile);
  config.PREFS_JSON = R"({"custom":"値"})";
  config.BOOKMARKS_JSON =
      R"({"date_added":"__CHROME_TS__","x":["__CHROME_TS__"],"y":"__chrome_ts__"})";
  config.LOCAL_STATE_JSON = R"({"browser":{"enabled_labs_experiments":[]}})";
  config.EXTENSION_REL_PATHS = {"Extensions/abc/1.0_0", "Extensions/def"};
  Prepare(config);

  EXPECT_TRUE(fs::is_directory(profile + "/Default"));
  EXPECT_TRUE(fs::is_directory(profile + "/Extensions/abc/1.0_0"));
  EXPECT_TRUE(fs::is_directory(profile + "/Extensions/def"));
  // Session clean-up only empties directories it finds; it makes none.
  EXPECT_FALSE(Exists(profile + "/Default/Sessions"));
  // Written, then patched like every account's Preferences.
  nlohmann::ordered_json prefs =
      nlohmann::ordered_json::parse(ReadFile(profile + "/Default/Preferences"));
  EXPECT_EQ(prefs["custom"], "値");
  EXPECT_EQ(prefs["profile"]["exit_type"], "Normal");
  // Every placeholder gets the same time; other spellings stay.
  EXPECT_EQ(ReadFile(profile + "/Default/Bookmarks"),
            R"({"date_added":"13344473600500000","x":["13344473600500000"],"y":"__chrome_ts__"})");
  // Local State is written already patched, so that its own patch step, which
  // still follows, finds nothing to change and writes it no second time.
  const std::string localState = ReadFile(profile + "/Local State");
  nlohmann::ordered_json state = nlohmann::ordered_json::parse(localState);
  EXPECT_EQ(state["browser"]["enabled_labs_experiments"], nlohmann::ordered_json::array());
  EXPECT_EQ(state["browser"]["confirm_to_quit"], false);
  EXPECT_EQ(state["profile"]["picker_availability_on_startup"], 1);
  // Comparing text alone would miss a rewrite with the same bytes, so the inode is compared as
  // well.
  const ino_t written = InodeOf(profile + "/Local State");
  patchLocalState(profile + "/Local State", config);
  EXPECT_EQ(ReadFile(profile + "/Local State"), localState);
  EXPECT_EQ(InodeOf(profile + "/Local State"), written);
}

// First-run files are synced only after the browser has started: a crash
// before that may leave one empty, which the next launch writes again.
TEST(ProfileTest, ExistingFirstRunFilesAreKeptUnlessLeftEmpty) {
  // Only an empty file with a non-empty configured text is written anew. "{broken" is not empty,
  // so it is kept, and patching leaves text it cannot parse alone. With both empty there is
  // nothing to write, and the file is not returned for syncing.
  const struct {
    const char* file;
    std::string before;
    std::string text;  // the configured first-run text
    std::string after;  // for Preferences and Local State written anew: checked parsed
  } cases[] = {
      {"Default/Preferences", "", R"({"a":1})", ""},
      {"Default/Preferences", "{broken", R"({"a":1})", "{broken"},
      {"Default/Bookmarks", "", "{}", "{}"},
      {"Default/Bookmarks", "mine", "{}", "mine"},
      {"Default/Bookmarks", "", "", ""},
      {"Local State", "", "{}", ""},
      {"Local State", "{broken", "{}", "{broken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " holding \"" + c.before + "\"");
    TempDir dir;
    WriteFile(dir / c.file, c.before);
    Config config = ConfigFor(dir.path());
    config.PREFS_JSON = config.BOOKMARKS_JSON = config.LOCAL_STATE_JSON = c.text;
    const std::vector<std::string> unsynced = Prepare(config);
    const std::string after = ReadFile(dir / c.file);
    const bool written = c.before.empty() && !c.text.empty();
    // Counts this one path, not the whole list: the other two first-run files are missing here, so
    // they are written and returned too.
    EXPECT_EQ(std::count(unsynced.begin(), unsynced.end(), dir / c.file), written ? 1 : 0);
    if (std::string(c.file) == "Local State" && written) {
      EXPECT_EQ(nlohmann::json::parse(after)["browser"]["confirm_to_quit"], false);
    } else if (std::string(c.file) == "Default/Preferences" && written) {
      EXPECT_EQ(nlohmann::json::parse(after)["a"], 1);
      EXPECT_EQ(nlohmann::json::parse(after)["profile"]["exit_type"], "Normal");
    } else {
      EXPECT_EQ(after, c.after);
    }
  }
}

// A profile the launch has just made is known to be empty: the shortcut
// leaves the same files as the full preparation.
TEST(ProfileTest, AProfileMadeThisLaunchIsPreparedAsAnyEmptyOne) {
  std::map<std::string, std::string> trees[2];
  for (bool created : {false, true}) {
    SCOPED_TRACE(created);
    TempDir dir;
    Config config = ConfigFor(dir / "Profile");
    // Longer than a page, as first-run texts written in place are not.
    config.PREFS_JSON = R"({"custom":")" + std::string(5000, 'x') + R"("})";
    // Bookmarks and Local State are short, so with created set they are written in place while the
    // long Preferences still takes the atomic write. The second run thus covers both ways of
    // writing.
    config.BOOKMARKS_JSON = R"({"at":"__CHROME_TS__"})";
    config.EXTENSION_REL_PATHS = {"Extensions/abc"};
    // Made for both runs, since created promises that the directory already exists and is empty.
    fs::create_directory(dir / "Profile");
    LazyScreens screens([]() -> std::vector<platform::Screen> { return {}; });
    const std::vector<std::string> unsynced =
        prepareProfile(config, screens, [] { return kNow; }, created);
    EXPECT_EQ(unsynced.size(), 3u);
    // Keys are relative because each run has its own temporary directory. Directories get "/" as
    // their value, so a file in place of a directory would show as a difference.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "Profile"))
      trees[created][fs::relative(entry.path(), dir / "Profile")] =
          entry.is_directory() ? "/" : ReadFile(entry.path());
  }
  EXPECT_EQ(trees[true], trees[false]);
  // The sixth entry is Extensions itself. The exact count also catches a temporary file left
  // behind.
  EXPECT_EQ(trees[true].size(), 6u);  // Default, its two files, Local State, Extensions/abc
}

TEST(ProfileTest, FirstRunFilesAreLeftToBeSyncedOnce) {
  TempDir dir;
  const Config config = ConfigFor(dir / "Profile");
  const std::vector<std::string> unsynced = Prepare(config);
  EXPECT_THAT(unsynced, ::testing::UnorderedElementsAre(dir / "Profile/Default/Preferences",
                                                        dir / "Profile/Default/Bookmarks",
                                                        dir / "Profile/Local State"));
  // The hand-over names these by their place in the layout's list: a file
  // outside it could not be handed over, and the launch would not be either.
  for (const std::string& path : unsynced) {
    const std::string relative = fs::relative(path, dir / "Profile");
    EXPECT_THAT(profile::kFirstRunFiles, ::testing::Contains(::testing::StrEq(relative)));
  }
  // The second run finds all three files filled, so it writes no first-run text. Patching an
  // existing Preferences adds nothing to the list.
  EXPECT_THAT(Prepare(config), ::testing::IsEmpty());
}

// The launch goes on without them, so the launch log needs the first one and why.
TEST(ProfileTest, WhatCannotBeMadeIsNamedWithItsReason) {
  TempDir dir;
  const Config config = ConfigFor(dir / "Profile");
  fs::create_directory(dir / "Profile");
  LazyScreens screens([]() -> std::vector<platform::Screen> { return {}; });
  std::string problem;
  prepareProfile(config, screens, [] { return kNow; }, false, &problem);
  EXPECT_EQ(problem, "");

  // The problem string is still empty at this point, as it must be: only an empty one is filled
  // in.
  TempDir other;
  const Config blocked = ConfigFor(other / "Profile");
  fs::create_directory(other / "Profile");
  // With a file in its place Default cannot be made, and writing Preferences and Bookmarks below
  // it fails as well. Only the first failure, the directory, may be reported.
  WriteFile(other / "Profile/Default", "a file where the account belongs");
  prepareProfile(blocked, screens, [] { return kNow; }, false, &problem);
  EXPECT_EQ(problem, other / "Profile/Default" + ": " + std::strerror(ENOTDIR));
}

// A missing file is written even when its text is empty. Empty text cannot be patched as JSON, so
// it goes in as it is.
TEST(ProfileTest, MissingTextsGiveEmptyFiles) {
  TempDir dir;
  Config config;
  config.PROFILE_DIR = dir.path();
  Prepare(config);
  for (const char* file : {"Default/Preferences", "Default/Bookmarks", "Local State"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(Exists(dir / file));
    EXPECT_EQ(ReadFile(dir / file), "");
  }
  EXPECT_FALSE(Exists(dir / "Extensions"));
}

TEST(ProfileTest, PatchesEveryAccountsPreferences) {
  TempDir dir;
  WriteFile(dir / "Profile 3/Preferences", R"({"keep":1})");
  // An account without Preferences must stay without: patching changes existing files and creates
  // none.
  fs::create_directories(dir / "Profile 4");
  fs::create_directories(dir / "Guest Profile");
  WriteFile(dir / "Guest Profile/Preferences", "{}");
  Prepare(ConfigFor(dir.path()));
  auto prefs = nlohmann::ordered_json::parse(ReadFile(dir / "Profile 3/Preferences"));
  EXPECT_EQ(prefs["keep"], 1);
  EXPECT_EQ(prefs["signin"]["allowed"], true);
  EXPECT_FALSE(Exists(dir / "Profile 4/Preferences"));
  // Guest Profile is not among the accounts listed for patching, so its file keeps its exact text.
  EXPECT_EQ(ReadFile(dir / "Guest Profile/Preferences"), "{}");
}

TEST(ProfileTest, SavedSessionsOfEveryAccount) {
  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore);
    TempDir dir;
    TempDir outside;
    WriteFile(dir / "Default/Sessions/Session_1", "s");
    WriteFile(dir / "Profile 2/Sessions/Session_2", "s");
    WriteFile(dir / "Profile 2/Sessions/Tabs_2", "t");
    WriteFile(dir / "Profile 2/Sessions/sub/deeper/file", "d");
    WriteFile(outside / "kept", "k");
    // A hidden link to a file outside the profile: clearing has to list dot entries and remove the
    // link without touching what it points to.
    ASSERT_EQ(::symlink((outside / "kept").c_str(), (dir / "Profile 2/Sessions/.link").c_str()), 0);
    Config config = ConfigFor(dir.path());
    config.RESTORE_SESSION = restore;
    Prepare(config);
    // Only the contents go; the Sessions directories themselves stay in both runs.
    EXPECT_TRUE(fs::is_directory(dir / "Default/Sessions"));
    EXPECT_TRUE(fs::is_directory(dir / "Profile 2/Sessions"));
    EXPECT_EQ(fs::is_empty(dir / "Default/Sessions"), !restore);
    EXPECT_EQ(fs::is_empty(dir / "Profile 2/Sessions"), !restore);
    EXPECT_EQ(ReadFile(outside / "kept"), "k");
  }
}

}  // namespace
}  // namespace velmorant
