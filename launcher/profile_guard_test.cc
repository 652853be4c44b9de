/*
 * Runs RefuseProfileDir on real files, directories and links, each in its own temporary directory,
 * and compares both of its answers: whether it refused the path and whether it reports having made
 * it. A directory it made must also be private.
 */
#include "launcher/profile_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velmorant {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

TEST(ProfileGuardTest, RefusesWhatIsNotThisUsersAloneAndTellsWhatItMade) {
  enum Kind { kMissing, kMissingParent, kPrivate, kGroupWritable, kFile, kLinkToPrivate };
  const struct {
    const char* what;
    Kind kind;
    bool refused;
    bool created;
  } cases[] = {
      {"missing", kMissing, false, true},
      {"missing, with a missing parent", kMissingParent, false, true},
      {"a private directory", kPrivate, false, false},
      {"a group-writable directory", kGroupWritable, true, false},
      {"a file", kFile, true, false},
      {"this user's link to a private directory", kLinkToPrivate, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string profile = dir / "Profile";
    switch (c.kind) {
      case kMissing: break;
      case kMissingParent: profile = dir / "parent/Profile"; break;
      case kPrivate: fs::create_directory(profile); ::chmod(profile.c_str(), 0700); break;
      // The mode is set by chmod because the umask would trim what create_directory asks for; 0770
      // has the group write bit that must be refused.
      case kGroupWritable: fs::create_directory(profile); ::chmod(profile.c_str(), 0770); break;
      case kFile: WriteFile(profile, ""); break;
      case kLinkToPrivate:
        fs::create_directory(dir / "real");
        ::chmod((dir / "real").c_str(), 0700);
        fs::create_directory_symlink(dir / "real", profile);
        break;
    }
    // Starts as the opposite of the expected value, so a call that leaves the flag untouched
    // fails.
    bool created = !c.created;
    EXPECT_EQ(RefuseProfileDir(profile, &created).has_value(), c.refused);
    EXPECT_EQ(created, c.created);
    if (c.created) {
      struct stat st {};
      ASSERT_EQ(::stat(profile.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
  }
  // Refused for its form alone, before anything is looked up or made in the working directory.
  EXPECT_TRUE(RefuseProfileDir("relative/Profile").has_value());
}

}  // namespace
}  // namespace velmorant
