#include "common/file_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using namespace std::chrono_literals;

TEST(PrivateFileLockTest, CreatesAFileOnlyThisUserCanOpen) {
  testing::TempDir dir;
  const std::string path = dir / "lock";
  PrivateFileLock lock(path, 0ms);
  ASSERT_TRUE(lock.held());
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PrivateFileLockTest, SecondHolderGivesUpAtItsDeadline) {
  testing::TempDir dir;
  PrivateFileLock first(dir / "lock", 0ms);
  ASSERT_TRUE(first.held());
  EXPECT_FALSE(PrivateFileLock(dir / "lock", 20ms).held());
}

// A lock file that others could open is one that others could hold.
TEST(PrivateFileLockTest, RefusesWhatOthersCouldOpenOrWhatIsNoFile) {
  testing::TempDir dir;
  testing::WriteFile(dir / "shared", "");
  ::chmod((dir / "shared").c_str(), 0644);
  std::filesystem::create_symlink(dir / "target", dir / "link");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  std::filesystem::create_directory(dir / "dir");
  for (const char* name : {"shared", "link", "fifo", "dir"})
    EXPECT_FALSE(PrivateFileLock(dir / name, 0ms).held()) << name;
  EXPECT_FALSE(testing::Exists(dir / "target"));
}

}  // namespace
}  // namespace velmorant
