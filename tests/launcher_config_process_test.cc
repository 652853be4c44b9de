// The built launcher, copied into a bundle, facing unusable configurations.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/bundle_layout.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using namespace velmorant::testing;
namespace fs = std::filesystem;

struct Bundle {
  TempDir root;
  std::string exe = root / "X.app/Contents/MacOS/X";
  std::string config = root / "X.app/Contents/Resources/launcher.json";
  std::string home = root / "home";
  std::string log = home + "/Library/Logs/Velmorant/launch.log";
  Bundle() { MakeBundle({.dir = root.path(), .binDir = BuildDir() + "/bin"}); }
  RunResult RunLauncher(const std::string& argv0, const std::string& cwd = "") {
    RunOptions o;
    o.env["HOME"] = home;
    o.cwd = cwd;
    std::vector<std::string> argv = {exe};
    // Run() execs argv[0]; use the shell's exec -a to pass a different argv[0].
    if (argv0 != exe) argv = {"/bin/bash", "-c", "exec -a \"$1\" \"$2\"", "bash", argv0, exe};
    return Run(argv, o);
  }
};

TEST(LauncherConfigProcessTest, UnusableConfigurationEndsWithBothMessages) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
  } cases[] = {
      {"missing", std::nullopt},
      {"empty", std::string()},
      {"not JSON", std::string("APP_NAME=x")},
      {"truncated", std::string("{\"APP_NAME\": \"x\"")},
      {"top-level array", std::string("[{\"APP_NAME\": \"x\"}]")},
      {"bare string", std::string("\"{}\"")},
      {"invalid UTF-8", std::string("{\"APP_NAME\": \"\xc3\x28\"}")},
  };
  for (const Case& c : cases) {
    Bundle b;
    if (c.content) WriteFile(b.config, *c.content);
    RunResult r = b.RunLauncher(b.exe);
    EXPECT_EQ(r.exitStatus, 1) << c.name;
    EXPECT_NE(r.err.find("Velmorant: " + b.config + " を読めません"), std::string::npos)
        << c.name << ": " << r.err;
    std::string log = ReadFile(b.log);
    EXPECT_TRUE(std::regex_match(
        log, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[X\] 設定ファイルを読めません: )" +
                        std::regex_replace(b.config, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                        "\n")))
        << c.name << ": " << log;
  }
}

TEST(LauncherConfigProcessTest, RelativeArgv0IsResolvedAgainstTheCurrentDirectory) {
  Bundle b;
  RunResult r = b.RunLauncher("X.app/Contents/MacOS/X", b.root.path());
  EXPECT_EQ(r.exitStatus, 1);
  // The parent of the parent of "<cwd>/X.app/Contents/MacOS/X" is "<cwd>/X.app/Contents".
  const std::string expected = b.root.path() + "/X.app/Contents/Resources/launcher.json";
  EXPECT_NE(ReadFile(b.log).find("設定ファイルを読めません: " + expected), std::string::npos)
      << ReadFile(b.log);
}

TEST(LauncherConfigProcessTest, NoArgv0StopsBeforeAnythingElse) {
  TempDir home;
  const std::string exe = BinPath("launcher");
  char* argv[] = {nullptr};
  std::string homeEnv = "HOME=" + home.path();
  char* envp[] = {homeEnv.data(), nullptr};
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(errPipe[1]);
  std::string err;
  char buf[256];
  for (ssize_t n; (n = read(errPipe[0], buf, sizeof buf)) > 0;) err.append(buf, n);
  close(errPipe[0]);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(Exists(home / "Library"));
}

}  // namespace
}  // namespace velmorant
