#include "common/spawn.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(SpawnTest, CArgvCopiesAndTerminates) {
  std::vector<std::string> in = {"a", "", "c d"};
  CArgv argv(in);
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_STREQ(argv.data()[0], "a");
  EXPECT_STREQ(argv.data()[1], "");
  EXPECT_STREQ(argv.data()[2], "c d");
  EXPECT_EQ(argv.data()[3], nullptr);
  EXPECT_NE(argv.data()[0], in[0].c_str());
}

TEST(SpawnTest, ArgumentsAndEmptyEnvironmentReachTheChild) {
  TempDir dir;
  const std::string out = dir / "out";
  SpawnRequest r;
  r.path = "/bin/sh";
  r.argv = {"sh", "-c", "printf '%s|' \"$0\" \"$1\" > \"$1\"; env >> \"$1\"", "x y", out};
  r.environment = ChildEnvironment::kEmpty;
  pid_t pid = 0;
  ASSERT_EQ(Spawn(r, &pid), 0);
  WaitForExit(pid);
  std::string text = ReadFile(out);
  EXPECT_TRUE(text.starts_with("x y|" + out + "|")) << text;
  // dash exports only PWD (and OLDPWD) of its own in an empty environment.
  EXPECT_EQ(text.find("HOME="), std::string::npos) << text;
}

TEST(SpawnTest, InheritedEnvironmentAndNewSession) {
  TempDir dir;
  setenv("VELMORANT_SPAWN_TEST", "inherited", 1);
  SpawnRequest r;
  r.path = "/bin/sh";
  // Field 6 of /proc/PID/stat is the session id.
  r.argv = {"sh", "-c",
            "set -- $(cat /proc/$$/stat); echo \"$VELMORANT_SPAWN_TEST $6\" > " + dir / "o"};
  r.newSession = true;
  pid_t pid = 0;
  ASSERT_EQ(Spawn(r, &pid), 0);
  WaitForExit(pid);
  std::string text = ReadFile(dir / "o");
  EXPECT_EQ(text, "inherited " + std::to_string(pid) + "\n");
}

TEST(SpawnTest, MissingProgramReportsTheError) {
  SpawnRequest r;
  r.path = "/nonexistent/program";
  r.argv = {r.path};
  pid_t pid = 0;
  EXPECT_EQ(Spawn(r, &pid), ENOENT);
  EXPECT_EQ(pid, 0);
}

}  // namespace
}  // namespace velmorant
