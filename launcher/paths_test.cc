/*
 * Checks the path functions on fixed strings, so no bundle has to exist on disk. The tests follow
 * the order of a launch: an executable path is chosen and made absolute, then the configuration
 * and resource paths are derived from it. The working directory is passed in as an argument, which
 * keeps the results independent of where the tests run.
 */
#include "launcher/paths.h"

#include <gtest/gtest.h>

namespace velmorant {
namespace {

TEST(PathsTest, AbsoluteExecutablePath) {
  Config c;
  c.APP_NAME = "Site";
  c.CHROME_BINARY_NAME = "Google Chrome";
  const std::string argv0 = "/Applications/Site.app/Contents/MacOS/Site";
  EXPECT_EQ(LauncherConfigPath(argv0), "/Applications/Site.app/Contents/Resources/launcher.json");
  Paths p = DerivePaths(argv0, argv0, c);
  EXPECT_EQ(p.execDir, "/Applications/Site.app/Contents/MacOS");
  EXPECT_EQ(p.resourcesDir, "/Applications/Site.app/Contents/Resources");
  // Site.app appears twice: the outer one is the launcher's bundle, the inner one is built from
  // APP_NAME under Resources.
  EXPECT_EQ(p.chromeBinPath,
            "/Applications/Site.app/Contents/Resources/Site.app/Contents/MacOS/Google Chrome");
  EXPECT_EQ(p.dockfacePath, "/Applications/Site.app/Contents/Resources/dockface");
  EXPECT_EQ(p.iconPath, "/Applications/Site.app/Contents/Resources/icon.icns");
  EXPECT_EQ(InnerAppPath(p, c), "/Applications/Site.app/Contents/Resources/Site.app");
}

// The working directory "/" must not give a double slash, and an absolute argv0 ignores the
// directory. The ".." row stays unresolved: just "." and empty components are dropped.
TEST(PathsTest, RelativeExecutablePathIsMadeAbsoluteWithoutItsDotComponents) {
  struct Case {
    const char* argv0;
    const char* cwd;
    const char* absolute;
  } cases[] = {
      {"Site.app/Contents/MacOS/Site", "/home/u", "/home/u/Site.app/Contents/MacOS/Site"},
      {"./MacOS/Site", "/b/Contents", "/b/Contents/MacOS/Site"},
      {"./X", "/b/Contents/MacOS", "/b/Contents/MacOS/X"},
      {"../MacOS/X", "/b/Contents/MacOS", "/b/Contents/MacOS/../MacOS/X"},
      {"Site", "/", "/Site"},
      {"/abs/Contents/MacOS/X", "/ignored", "/abs/Contents/MacOS/X"},
      {"/abs//Contents/./MacOS/X", "/ignored", "/abs/Contents/MacOS/X"},
  };
  for (const Case& c : cases) EXPECT_EQ(AbsoluteArgv0(c.argv0, c.cwd), c.absolute) << c.argv0;
  // With the "." left in, two steps up from "/b/Contents/MacOS/./X" would end at
  // "/b/Contents/MacOS", and Resources would be looked for there.
  EXPECT_EQ(LauncherConfigPath(AbsoluteArgv0("./X", "/b/Contents/MacOS")),
            "/b/Contents/Resources/launcher.json");
}

// A slash in argv0 decides the source: "./Site" is joined to /tmp/x even though a kernel path is
// given. A bare name needs that kernel path, and a relative one is refused like a missing one.
TEST(PathsTest, BareNameIsFoundThroughTheKernelNotTheCurrentDirectory) {
  const std::optional<std::string> self = "/opt/Site.app/Contents/MacOS/Site";
  struct Case {
    const char* argv0;
    std::optional<std::string> selfExe;
    std::optional<std::string> expected;
  } cases[] = {
      {"Site", self, self},
      {"Site", std::nullopt, std::nullopt},
      {"Site", "relative/Site", std::nullopt},
      {"./Site", self, "/tmp/x/Site"},
      {"/a/Contents/MacOS/Site", self, "/a/Contents/MacOS/Site"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LauncherExecutable(c.argv0, "/tmp/x", c.selfExe), c.expected) << c.argv0;
}

TEST(PathsTest, ParentPath) {
  EXPECT_EQ(ParentPath("/a/b/c"), "/a/b");
  EXPECT_EQ(ParentPath("/a"), "/");
  // A name without a slash has an empty parent, not "." or "/".
  EXPECT_EQ(ParentPath("a"), "");
  EXPECT_EQ(JoinPath("/", "x"), "/x");
  EXPECT_EQ(JoinPath("/a", "x/y"), "/a/x/y");
}

}  // namespace
}  // namespace velmorant
