#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velmorant::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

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

// Both ways of starting a child: posix_spawn, and the one without the
// handler resets for callers that have installed none.
class SpawnModeTest : public ::testing::TestWithParam<bool> {
 protected:
  SpawnRequest Request(const std::string& path, std::vector<std::string> argv) const {
    SpawnRequest r;
    r.path = path;
    r.argv = std::move(argv);
    r.callerHasNoSignalHandlers = GetParam();
    return r;
  }
};

TEST_P(SpawnModeTest, ArgumentsAndEmptyEnvironmentReachTheChild) {
  TempDir dir;
  const std::string out = dir / "out";
  SpawnRequest r = Request(
      "/bin/sh", {"sh", "-c", "printf '%s|' \"$0\" \"$1\" > \"$1\"; env >> \"$1\"", "x y", out});
  r.environment = ChildEnvironment::kEmpty;
  pid_t pid = 0;
  ASSERT_EQ(Spawn(r, &pid), 0);
  WaitForExit(pid);
  std::string text = ReadFile(out);
  EXPECT_TRUE(text.starts_with("x y|" + out + "|")) << text;
  // dash exports only PWD (and OLDPWD) of its own in an empty environment.
  EXPECT_EQ(text.find("HOME="), std::string::npos) << text;
}

TEST_P(SpawnModeTest, InheritedEnvironmentAndNewSession) {
  TempDir dir;
  setenv("VELMORANT_SPAWN_TEST", "inherited", 1);
  // Field 6 of /proc/PID/stat is the session id.
  SpawnRequest r = Request(
      "/bin/sh",
      {"sh", "-c", "set -- $(cat /proc/$$/stat); echo \"$VELMORANT_SPAWN_TEST $6\" > " + dir / "o"});
  r.newSession = true;
  pid_t pid = 0;
  ASSERT_EQ(Spawn(r, &pid), 0);
  WaitForExit(pid);
  std::string text = ReadFile(dir / "o");
  EXPECT_EQ(text, "inherited " + std::to_string(pid) + "\n");
}

// The program starts with the caller's signal mask and ignored signals, not
// with everything blocked as the child was until its exec.
TEST_P(SpawnModeTest, ChildGetsTheCallersSignalMaskAndIgnoredSignals) {
  TempDir dir;
  sigset_t usr1, saved;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &saved), 0);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previous), 0);
  pid_t pid = 0;
  // cp, not a shell, which would set its own mask.
  const int rc = Spawn(Request("/bin/cp", {"cp", "/proc/self/status", dir / "o"}), &pid);
  ::sigaction(SIGUSR2, &previous, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ASSERT_EQ(rc, 0);
  WaitForExit(pid);
  const std::string text = ReadFile(dir / "o");
  const auto mask = [&text](const std::string& name) {
    const size_t at = text.find(name + ":");
    return at == std::string::npos ? ~0ULL : std::stoull(text.substr(at + name.size() + 1), nullptr, 16);
  };
  const unsigned long long usr1Bit = 1ULL << (SIGUSR1 - 1), usr2Bit = 1ULL << (SIGUSR2 - 1);
  EXPECT_EQ(mask("SigBlk"), usr1Bit) << text;
  EXPECT_NE(mask("SigIgn") & usr2Bit, 0u) << text;
}

TEST_P(SpawnModeTest, ProgramThatCannotStartReportsTheErrorAndLeavesNoChild) {
  TempDir dir;
  const std::string notExecutable = dir / "plain";
  WriteFile(notExecutable, "#!/bin/sh\n");
  const struct {
    std::string path;
    int error;
  } cases[] = {{"/nonexistent/program", ENOENT}, {notExecutable, EACCES}};
  for (const auto& c : cases) {
    pid_t pid = 0;
    EXPECT_EQ(Spawn(Request(c.path, {c.path}), &pid), c.error) << c.path;
    EXPECT_EQ(pid, 0) << c.path;
    // A child that was started and could not exec has been waited for.
    EXPECT_LE(::waitpid(-1, nullptr, WNOHANG), 0) << c.path;
  }
}

INSTANTIATE_TEST_SUITE_P(PosixSpawnAndLean, SpawnModeTest, ::testing::Bool());

TEST(StartDetachedTest, RunsInItsOwnSessionOnDevNullWithTheGivenEnvironmentAndLeavesNoChild) {
  TempDir dir;
  const std::string report = dir / "report";
  // A descriptor of the caller's that the program must not get.
  const int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 3);
  const std::string heldFd = std::to_string(held);
  // Nothing here runs in a subshell while the descriptors are looked at.
  const std::string script =
      "if [ -e /proc/$$/fd/" + heldFd + " ]; then h=leaked; else h=closed; fi; "
      "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); "
      "sid=$(cut -d' ' -f6 /proc/$$/stat); "
      "echo $$ $sid $A $h $in $out > " + report + ".tmp; mv " + report + ".tmp " + report;
  ASSERT_EQ(StartDetached({"/bin/sh", "-c", script}, {"A=given", "PATH=/usr/bin:/bin"}), 0);
  // The process in between has been waited for, and the program is not ours to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ASSERT_TRUE(testing::WaitUntil([&] { return ::access(report.c_str(), F_OK) == 0; }));
  std::istringstream words(ReadFile(report));
  std::string pid, sid, a, descriptor, in, out;
  words >> pid >> sid >> a >> descriptor >> in >> out;
  // A session apart from ours, which it does not lead: it can take no terminal.
  EXPECT_NE(sid, std::to_string(::getsid(0)));
  EXPECT_NE(sid, pid);
  EXPECT_EQ(a, "given");
  EXPECT_EQ(descriptor, "closed");
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(out, "/dev/null");
  ::close(held);
}

TEST(StartDetachedTest, ProgramThatCannotStartReportsTheError) {
  EXPECT_EQ(StartDetached({"/nonexistent/program"}, {}), ENOENT);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// The descriptors below 100 a child still has after closing all but `keep`.
std::set<int> KeptAfterClosing(std::vector<int> keep) {
  int report[2];
  EXPECT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    keep.push_back(report[1]);
    CloseDescriptorsExcept(keep);
    std::string list;
    for (int fd = 0; fd < 100; ++fd)
      if (::fcntl(fd, F_GETFD) >= 0) list += std::to_string(fd) + " ";
    ssize_t ignored = ::write(report[1], list.data(), list.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  std::set<int> fds;
  std::istringstream words(text);
  for (int fd; words >> fd;) fds.insert(fd);
  fds.erase(report[1]);
  return fds;
}

TEST(SpawnTest, CloseDescriptorsExceptKeepsOnlyWhatItIsTold) {
  // Descriptors at 20, 21, 40 and 41, whatever the test runner left open below.
  for (int fd : {20, 21, 40, 41}) ASSERT_EQ(::dup2(STDIN_FILENO, fd), fd);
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
    kept.erase(0), kept.erase(1), kept.erase(2);
    EXPECT_EQ(kept, c.kept) << ::testing::PrintToString(c.keep);
  }
  for (int fd : {20, 21, 40, 41}) ::close(fd);
}

}  // namespace
}  // namespace velmorant::platform
