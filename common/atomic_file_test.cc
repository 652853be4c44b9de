#include "common/atomic_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string_view>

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

// `write` makes `path` a regular file that has the umask's permissions.
void ExpectNewFileUnderUmask(const std::string& path,
                             const std::function<bool(const std::string&, std::string_view)>& write) {
  const mode_t saved = ::umask(027);
  ASSERT_TRUE(write(path, "fresh"));
  ::umask(saved);
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(path), "fresh");
}

// A new file gets the umask's permissions; a link in its place, dangling or
// not, is replaced, and what it named is left alone.
TEST(AtomicFileTest, NewFilesAndLinksInTheirPlace) {
  TempDir dir;
  ExpectNewFileUnderUmask(dir / "new", [](const std::string& path, std::string_view data) {
    return WriteFileAtomically(path, data);
  });

  struct stat st;
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  WriteFile(dir / "target", "kept");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  for (const char* name : {"dangling", "link"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteFileAtomically(dir / name, "written"));
    ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(dir / name), "written");
  }
  EXPECT_EQ(ReadFile(dir / "target"), "kept");
  EXPECT_FALSE(testing::Exists(dir / "nowhere"));
  std::vector<std::string> names = ListDirectory(dir.path()).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling", "link", "new", "target"}));
}

// A new file only: whatever is already in its place, a link included, stays
// as it is, and a write that fails leaves no file behind.
TEST(AtomicFileTest, WriteNewFileCreatesOnlyWhatIsNotThere) {
  TempDir dir;
  ExpectNewFileUnderUmask(dir / "new", WriteNewFile);

  WriteFile(dir / "existing", "kept");
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "existing").c_str(), (dir / "link").c_str()), 0);
  for (const char* name : {"existing", "dangling", "link"})
    EXPECT_FALSE(WriteNewFile(dir / name, "x")) << name;
  EXPECT_EQ(ReadFile(dir / "existing"), "kept");
  EXPECT_FALSE(testing::Exists(dir / "nowhere"));
  EXPECT_FALSE(WriteNewFile(dir / "missing/f", "x"));

  // A file-size limit makes the write fail after the file was created; the
  // clean-up after it keeps the write's own error for the caller to report.
  const std::function<bool(const std::string&, std::string_view)> writers[] = {
      WriteNewFile, [](const std::string& path, std::string_view data) {
        return WriteFileAtomically(path, data);
      }};
  for (const auto& write : writers) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4, 4};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const bool written = write(dir / "big", "more than four bytes");
      ::_exit(!written && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(testing::Exists(dir / "big"));
    EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(dir.path()), {},
                            [](const auto& e) { return e.path().filename().string()[0] == '.'; }),
              0);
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
  EXPECT_EQ(errno, ENOENT);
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
