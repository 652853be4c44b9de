// The built launcher, copied into a bundle, facing unusable configurations.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/bundle_layout.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using namespace velmorant::testing;
namespace fs = std::filesystem;

// Starts the built launcher where it has no usable configuration, and checks for exit status 1 and
// for the complaint it leaves on stderr or in the log. A Bundle is one temporary app directory;
// its members initialise in declaration order, so root has to precede the paths built on it, and
// home has to precede log. RunLauncher fixes the executable and HOME but leaves argv0 free,
// because the launcher derives the configuration path from that text.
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
    o.program = exe;
    return Run({argv0}, o);
  }
};

TEST(LauncherConfigProcessTest, UnusableConfigurationEndsWithBothMessages) {
  // The array and the bare string are well-formed JSON but not objects; in the last case \xc3
  // opens a two-byte character that \x28 cannot continue.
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
    // The path is escaped before it joins the pattern, so launcher.json becomes launcher\.json.
    // Matching the whole log also proves that it holds this one line and no other.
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
  // No configuration was written, so the failure message reveals which path the launcher derived.
  EXPECT_EQ(r.exitStatus, 1);
  // The parent of the parent of "<cwd>/X.app/Contents/MacOS/X" is "<cwd>/X.app/Contents".
  const std::string expected = b.root.path() + "/X.app/Contents/Resources/launcher.json";
  EXPECT_NE(ReadFile(b.log).find("設定ファイルを読めません: " + expected), std::string::npos)
      << ReadFile(b.log);
}

TEST(LauncherConfigProcessTest, NoArgv0StopsBeforeAnythingElse) {
  TempDir home;
  RunOptions options;
  options.program = BinPath("launcher");
  options.environment = {{"HOME=" + home.path()}};
  RunResult r = testing::Run({}, options);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_FALSE(r.err.empty());
  // The log would lie under Library, so its absence shows that nothing was logged.
  EXPECT_FALSE(Exists(home / "Library"));
}

}  // namespace
}  // namespace velmorant
