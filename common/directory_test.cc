#include "common/directory.h"

#include <sys/stat.h>

#include <string>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using testing::TempDir;
using testing::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(DirectoryTest, CreatePrivateDirectories) {
  const struct {
    const char* what;
    std::string existing;  // a directory made first ("" none)
    std::string file;      // a file made first ("" none)
    std::string path;      // to create, below the temporary directory
    bool created;
    bool made;  // by this call's own mkdir
    int error;  // errno after a failure
  } cases[] = {
      {"only the last part missing", "a", "", "a/b", true, true, 0},
      {"several parts missing", "", "", "a/b/c/d", true, true, 0},
      {"already there", "a/b", "", "a/b", true, false, 0},
      {"a file in its place", "", "a/b", "a/b", false, false, ENOTDIR},
      {"a file as a parent", "", "a/f", "a/f/b", false, false, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (!c.existing.empty()) {
      ASSERT_TRUE(CreatePrivateDirectories(dir / c.existing));
    }
    if (!c.file.empty()) WriteFile(dir / c.file, "");
    bool made = !c.made;
    EXPECT_EQ(CreatePrivateDirectories(dir / c.path, &made), c.created);
    const int error = errno;
    EXPECT_EQ(made, c.made);
    if (!c.created) {
      EXPECT_EQ(error, c.error) << std::strerror(error);
      continue;
    }
    // Every directory made here is the user's alone.
    for (std::string part = c.path;;) {
      SCOPED_TRACE(part);
      EXPECT_TRUE(S_ISDIR(ModeOf(dir / part)));
      EXPECT_EQ(ModeOf(dir / part) & 07777, 0700u);
      const size_t slash = part.rfind('/');
      if (slash == std::string::npos) break;
      part.resize(slash);
    }
  }
}

}  // namespace
}  // namespace velmorant
