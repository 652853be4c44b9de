/*
 * Tests argument copying, spawning and descriptor closing with real child processes. Children
 * started through Spawn write what they saw to a file in a temporary directory, which is read
 * after WaitForExit so that it is complete. The descriptor test forks instead, because closing
 * must happen in a process that can be thrown away, and gets its report through a pipe.
 */
#include "common/spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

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
  // Different addresses show that the strings are copies and not pointers into the input.
  EXPECT_NE(argv.data()[0], in[0].c_str());
}

TEST(SpawnTest, ArgumentsAndEmptyEnvironmentReachTheChild) {
  TempDir dir;
  const std::string out = dir / "out";
  SpawnRequest r;
  r.path = "/bin/sh";
  // After the command text, sh takes the next argument as $0 and the one after as $1, so "x y"
  // arrives as $0 and the output path as $1. The environment is appended after both.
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
  // A new session's id is the pid of the process that made it, so field 6 must equal the spawned
  // pid.
  r.newSession = true;
  pid_t pid = 0;
  ASSERT_EQ(Spawn(r, &pid), 0);
  WaitForExit(pid);
  std::string text = ReadFile(dir / "o");
  EXPECT_EQ(text, "inherited " + std::to_string(pid) + "\n");
}

// The descriptors below 100 a child still has after closing all but `keep`.
std::set<int> KeptAfterClosing(std::vector<int> keep) {
  int report[2];
  EXPECT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The report travels over this descriptor, so it has to survive the closing as well.
    keep.push_back(report[1]);
    CloseDescriptorsExcept(keep);
    std::string list;
    // F_GETFD fails on a closed descriptor and changes nothing on an open one.
    for (int fd = 0; fd < 100; ++fd)
      if (::fcntl(fd, F_GETFD) >= 0) list += std::to_string(fd) + " ";
    ssize_t ignored = ::write(report[1], list.data(), list.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(report[1]);
  // The loop ends at end of file, which arrives only because the parent has closed its own write
  // end first.
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  std::set<int> fds;
  std::istringstream words(text);
  for (int fd; words >> fd;) fds.insert(fd);
  // Kept for the report alone, not at the caller's request.
  fds.erase(report[1]);
  return fds;
}

TEST(SpawnTest, CloseDescriptorsExceptKeepsOnlyWhatItIsTold) {
  // Descriptors at 20, 21, 40 and 41, whatever the test runner left open below.
  for (int fd : {20, 21, 40, 41}) ASSERT_EQ(::dup2(STDIN_FILENO, fd), fd);
  // The cases include an unsorted list, a negative number, standard streams named outright, and
  // 999, which is not expected to be open and must do no harm.
  const struct {
    std::vector<int> keep;
    std::set<int> kept;  // beyond 0, 1 and 2, which always stay
  } cases[] = {
      {{}, {}},
      {{-1}, {}},
      {{21}, {21}},
      {{41, 20}, {20, 41}},
      {{20, 21, 40, 41, 999}, {20, 21, 40, 41}},
      {{2, 1, 40}, {40}},
  };
  for (const auto& c : cases) {
    std::set<int> kept = KeptAfterClosing(c.keep);
    // Removed so that the table need not list them, and a standard stream the test runner had
    // closed makes no difference.
    kept.erase(0), kept.erase(1), kept.erase(2);
    EXPECT_EQ(kept, c.kept) << ::testing::PrintToString(c.keep);
  }
  for (int fd : {20, 21, 40, 41}) ::close(fd);
}

TEST(SpawnTest, MissingProgramReportsTheError) {
  SpawnRequest r;
  r.path = "/nonexistent/program";
  r.argv = {r.path};
  pid_t pid = 0;
  EXPECT_EQ(Spawn(r, &pid), ENOENT);
  // A failed spawn leaves the caller's pid untouched.
  EXPECT_EQ(pid, 0);
}

}  // namespace
}  // namespace velmorant
