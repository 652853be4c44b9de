#include "launcher/accounts.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(AccountsTest, ListsNumberedProfilesInCodePointOrder) {
  TempDir dir;
  for (const char* d : {"Default", "Profile 2", "Profile 10", "Profile 0", "Profile -1",
                        "Profile abc", "Guest Profile", "System Profile", "Profile ", "Profile"})
    mkdir((dir / d).c_str(), 0755);
  EXPECT_EQ(accountDirs(dir.path()), (std::vector<std::string>{"Default", "Profile -1",
                                                                "Profile 0", "Profile 10",
                                                                "Profile 2"}));
}

// Accounts are written into (Preferences) and cleaned (Sessions): an entry that
// only looks like one would send those writes somewhere else.
TEST(AccountsTest, OnlyRealDirectoriesAreAccounts) {
  TempDir dir;
  TempDir elsewhere;
  mkdir((dir / "Profile 1").c_str(), 0700);
  WriteFile(dir / "Profile 5", "a file");
  std::filesystem::create_directory_symlink(elsewhere.path(), dir / "Profile 6");
  std::filesystem::create_directory_symlink("Profile 1", dir / "Profile 7");
  EXPECT_EQ(accountDirs(dir.path()), (std::vector<std::string>{"Default", "Profile 1"}));
}

TEST(AccountsTest, MissingDirectoryGivesDefaultAlone) {
  EXPECT_EQ(accountDirs("/nonexistent/velmorant"), std::vector<std::string>{"Default"});
}

TEST(AccountsTest, ListsAfreshOnEachCall) {
  TempDir dir;
  EXPECT_EQ(accountDirs(dir.path()).size(), 1u);
  mkdir((dir / "Profile 3").c_str(), 0755);
  EXPECT_EQ(accountDirs(dir.path()), (std::vector<std::string>{"Default", "Profile 3"}));
}

TEST(AccountsTest, ExistingSession) {
  struct Case {
    bool restore;
    const char* account;
    const char* sessionEntry;  // nullptr: empty Sessions directory
    bool expected;
  } cases[] = {
      {true, "Default", "Session_1", true},
      {true, "Default", ".hidden", true},
      {true, "Default", nullptr, false},
      {false, "Default", "Session_1", false},
      {true, "Profile 1", "Session_1", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Config config;
    config.PROFILE_DIR = dir.path();
    config.RESTORE_SESSION = c.restore;
    const std::string account = c.account;
    const std::string sessions = dir / (account + "/Sessions");
    std::filesystem::create_directories(sessions);
    std::filesystem::create_directories(dir / "Default/Sessions");
    if (c.sessionEntry) {
      WriteFile(sessions + "/" + c.sessionEntry, "x");
    }
    EXPECT_EQ(hasExistingSession(config, account), c.expected)
        << c.restore << " " << c.account << " " << (c.sessionEntry ? c.sessionEntry : "-");
  }
}

TEST(AccountsTest, NoSessionsDirectoryOrAFileThere) {
  TempDir dir;
  Config config;
  config.PROFILE_DIR = dir.path();
  config.RESTORE_SESSION = true;
  EXPECT_FALSE(hasExistingSession(config, "Default"));
  WriteFile(dir / "Default/Sessions", "not a directory");
  EXPECT_FALSE(hasExistingSession(config, "Default"));
}

}  // namespace
}  // namespace velmorant
