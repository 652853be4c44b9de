#include "common/atomic_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/directory.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(AtomicFileTest, CreatesAndReplacesLeavingNoTemporary) {
  for (Durability durability : {Durability::kCrashSafe, Durability::kReadersOnly}) {
    TempDir dir;
    const std::string path = dir / "Local State";
    ASSERT_TRUE(WriteFileAtomically(path, "first", durability));
    ASSERT_TRUE(WriteFileAtomically(path, std::string("se\0cond", 7), durability));
    EXPECT_EQ(ReadFile(path), std::string("se\0cond", 7));
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"Local State"});
  }
}

TEST(AtomicFileTest, KeepsThePermissionsOfTheReplacedFile) {
  TempDir dir;
  const std::string path = dir / "f";
  WriteFile(path, "old");
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomically(path, "new"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFileTest, FailureLeavesTheTargetUntouched) {
  TempDir dir;
  EXPECT_FALSE(WriteFileAtomically(dir / "missing/f", "x"));
  const std::string path = dir / "ro/f";
  WriteFile(path, "old");
  chmod((dir / "ro").c_str(), 0555);
  if (geteuid() != 0) {  // root writes into read-only directories anyway
    EXPECT_FALSE(WriteFileAtomically(path, "new"));
    EXPECT_EQ(ReadFile(path), "old");
  }
  EXPECT_FALSE(WriteFileAtomically(dir.path() + "/", "x"));
}

TEST(AtomicFileTest, ReadWholeFile) {
  TempDir dir;
  EXPECT_FALSE(ReadWholeFile(dir / "none"));
  EXPECT_FALSE(ReadWholeFile(dir.path()));  // a directory has no content to read
  WriteFile(dir / "empty", "");
  EXPECT_EQ(ReadWholeFile(dir / "empty"), "");
  std::string big(300000, 'b');
  WriteFile(dir / "big", big);
  EXPECT_EQ(ReadWholeFile(dir / "big"), big);
}

TEST(AtomicFileTest, ReadWholeFileRefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadWholeFile(dir / "fifo"));  // returns at once, no writer needed
  EXPECT_FALSE(ReadWholeFile("/dev/zero"));
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  EXPECT_FALSE(ReadWholeFile(dir / "zero"));
  WriteFile(dir / "ten", "0123456789");
  EXPECT_EQ(ReadWholeFile(dir / "ten", 10), "0123456789");
  EXPECT_FALSE(ReadWholeFile(dir / "ten", 9));
}

}  // namespace
}  // namespace velmorant
