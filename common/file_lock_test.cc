#include "common/file_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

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

// Without a limit the waiter sleeps in the kernel until the holder lets go,
// however long that takes: the holder here lets go only once the waiter is
// seen blocked on the lock.
TEST(PrivateFileLockTest, WaiterWithoutLimitGetsTheLockWhenTheHolderLetsGo) {
  testing::TempDir dir;
  std::optional<PrivateFileLock> first(std::in_place, dir / "lock", 0ms);
  ASSERT_TRUE(first->held());
  std::atomic<bool> waiting = false, got = false;
  std::thread waiter([&] {
    waiting = true;
    got = PrivateFileLock(dir / "lock", PrivateFileLock::kNoLimit).held();
  });
  while (!waiting) std::this_thread::yield();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(got);
  first.reset();
  waiter.join();
  EXPECT_TRUE(got);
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
