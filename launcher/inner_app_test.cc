/*
 * Tests inner-app upkeep on real files in temporary directories, and the start of a resync when
 * two browser versions differ. Tests that check single requests hand maintainInnerApp a
 * RecordingTools, which notes what it is asked and edits no plist, while the icon copies are
 * really written. The launch tests use the two-argument form, which works with the platform's
 * tools and the stamp file. The resync tests run a small shell script as the generator and read
 * back what it wrote. A child process left by one of them has to be reaped before the next check,
 * because HasChild looks at the whole process.
 */
#include "launcher/inner_app.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/shell_quote.h"
#include "launcher/macos_inert.h"
#include "platform/plist_file.h"
#include "tests/support/plist_fixtures.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velmorant::testing::Exists;
using velmorant::testing::ReadFile;
using velmorant::testing::TempDir;
using velmorant::testing::WaitUntil;
using velmorant::testing::WriteFile;

// Takes down requests and carries none of them out, so the plist stays as the test wrote it and a
// second pass would ask for the same edits again.
class RecordingTools : public platform::InnerAppTools {
 public:
  void RemoveKey(const std::string& plistPath, const std::string& key) override {
    plistPaths.push_back(plistPath);
    requests.push_back("remove " + key);
  }
  void SetString(const std::string& plistPath, const std::string& key,
                 const std::string& value) override {
    plistPaths.push_back(plistPath);
    requests.push_back("set " + key + "=" + value);
  }
  void SignBundle(const platform::SignRequest& request) override {
    signs.push_back(request);
    requests.push_back("sign");
  }

  // Every call in one list, in the order made, so that a test can see signing come after the
  // edits.
  std::vector<std::string> requests;
  std::vector<std::string> plistPaths;
  // The full requests, for the fields that the bare word "sign" in `requests` leaves out.
  std::vector<platform::SignRequest> signs;
};

constexpr auto& PlistXml = velmorant::testing::XmlPlistDocument;
constexpr auto& Str = velmorant::testing::PlistEntry;

// A NUL inside makes sure the comparison is over bytes, not C strings.
const std::string kIcon("icns\0\x01\x02 bundle icon", 19);
// The names that inner_app.cc writes, repeated here because its own list is local to that file. A
// name added there needs adding here as well, or its copy goes unchecked.
constexpr const char* kIconNames[] = {"app.icns", "icon.icns", "AppIcon.icns"};

// A bundle at <tmp>/Site.app with its inner app, the way the launcher finds them.
class InnerAppTest : public ::testing::Test {
 protected:
  // Works out paths and creates no files; each test writes the ones it needs. The config is filled
  // in first because DerivePaths and InnerAppPath both take it.
  void SetUpBundle(const std::string& appName) {
    config.APP_NAME = appName;
    config.BUNDLE_ID = "com.example.velmorant.site";
    config.APP_ID = "site";
    const std::string argv0 = dir / "Site.app/Contents/MacOS/Site";
    paths = DerivePaths(argv0, argv0, config);
    innerApp = InnerAppPath(paths, config);
    infoPlist = innerApp + "/Contents/Info.plist";
    innerResources = innerApp + "/Contents/Resources";
  }
  void SetUp() override { SetUpBundle("Site"); }

  // With the bundle icon's own bytes as `content`, the icon step finds nothing to write, and a
  // request to sign can then come only from a plist edit.
  void WriteIcons(const std::string& content) {
    for (const char* name : kIconNames) WriteFile(innerResources + "/" + name, content);
  }

  TempDir dir;
  Config config;
  Paths paths;
  std::string innerApp;
  std::string infoPlist;
  std::string innerResources;
  RecordingTools tools;
};

// Checks the exact requests and their order: removals in the order of kUpdateKeys whatever the
// order in the file, then the two names, then one signing. A file that cannot be read as a
// dictionary counts as an empty one, so nothing is removed and both names are set. A file that is
// absent gets no request at all.
TEST_F(InnerAppTest, InfoPlistRequests) {
  const std::string names = Str("CFBundleName", "Site") + Str("CFBundleDisplayName", "Site");
  struct Case {
    const char* name;
    // Varies so that one case can use a name made of digits: the integer 2048 in the plist must
    // not pass for the string "2048".
    const char* appName;
    std::optional<std::string> file;  // nothing: no Info.plist
    // Empty when the pass must ask for nothing, which includes not signing.
    std::vector<std::string> expected;
  } cases[] = {
      {"only KSVersion and KSUpdateURL, stored in the other order", "Site",
       PlistXml("<dict>" + Str("KSUpdateURL", "https://u") + Str("KSVersion", "1") + names +
                "</dict>"),
       {"remove KSVersion", "remove KSUpdateURL", "sign"}},
      {"every update key, of any type, and stale names", "Site",
       PlistXml("<dict>" + Str("KSBrandID", "b") + Str("KSUpdateURL", "u") +
                "<key>KSChannelID-full</key><array/>" + Str("KSVersion", "1") +
                "<key>KSProductID</key><dict/>" + Str("CFBundleName", "Chromium") +
                "<key>CFBundleDisplayName</key><true/></dict>"),
       {"remove KSProductID", "remove KSVersion", "remove KSChannelID-full", "remove KSUpdateURL",
        "remove KSBrandID", "set CFBundleName=Site", "set CFBundleDisplayName=Site", "sign"}},
      {"name equal, display name missing", "Site",
       PlistXml("<dict>" + Str("CFBundleName", "Site") + "</dict>"),
       {"set CFBundleDisplayName=Site", "sign"}},
      {"name stored as a number with the same digits", "2048",
       PlistXml("<dict><key>CFBundleName</key><integer>2048</integer>" +
                Str("CFBundleDisplayName", "2048") + "</dict>"),
       {"set CFBundleName=2048", "sign"}},
      {"everything already in line", "Site", PlistXml("<dict>" + names + "</dict>"), {}},
      {"not a property list", "Site", "KSVersion = 1;\n",
       {"set CFBundleName=Site", "set CFBundleDisplayName=Site", "sign"}},
      {"an array at the top", "Site", PlistXml("<array>" + Str("KSVersion", "1") + "</array>"),
       {"set CFBundleName=Site", "set CFBundleDisplayName=Site", "sign"}},
      {"no Info.plist", "Site", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so that a plist from an earlier case cannot stand in for
    // the one that "no Info.plist" leaves out.
    TempDir caseDir;
    const std::string argv0 = caseDir / "Site.app/Contents/MacOS/Site";
    // The paths are derived again after the name is set, since they belong to this case's
    // directory and config.
    config.APP_NAME = c.appName;
    paths = DerivePaths(argv0, argv0, config);
    const std::string plist = InnerAppPath(paths, config) + "/Contents/Info.plist";
    // The bundle icon and its three copies are equal, which keeps the icon step out of the result:
    // any "sign" below is due to the plist.
    WriteFile(paths.iconPath, kIcon);
    for (const char* name : kIconNames)
      WriteFile(InnerAppPath(paths, config) + "/Contents/Resources/" + name, kIcon);
    if (c.file) WriteFile(plist, *c.file);

    RecordingTools recorder;
    // The recorder leaves the file alone, so the requests all follow from the content written
    // above.
    maintainInnerApp(config, paths, recorder);
    EXPECT_EQ(recorder.requests, c.expected);
    // The loop also passes when no edit was requested, as `plistPaths` is then empty.
    for (const std::string& p : recorder.plistPaths) EXPECT_EQ(p, plist);
  }
}

// Covers when the icon step writes, and what it does to the compiled catalog. The plist is already
// in line in every case, so the one request that can appear is "sign", and it appears exactly when
// an icon write was attempted.
TEST_F(InnerAppTest, IconReplacement) {
  struct Case {
    const char* name;
    bool bundleIcon;
    // When false, neither the inner icons nor Assets.car are created.
    bool resourcesDir;
    // File name to content; a name left out means that copy does not exist, which counts as
    // different from the bundle icon.
    std::map<std::string, std::string> innerIcons;
    // True for an attempt, even one that fails: without a resources directory no copy can be
    // stored, yet the pass still signs.
    bool expectWrite;
  } cases[] = {
      {"all three equal", true, true,
       {{"app.icns", kIcon}, {"icon.icns", kIcon}, {"AppIcon.icns", kIcon}}, false},
      {"only app.icns equal", true, true, {{"app.icns", kIcon}}, true},
      {"same length, one byte differs", true, true,
       {{"app.icns", kIcon},
        {"icon.icns", kIcon.substr(0, kIcon.size() - 1) + "X"},
        {"AppIcon.icns", kIcon}},
       true},
      {"a prefix of the icon", true, true,
       {{"app.icns", kIcon}, {"icon.icns", kIcon}, {"AppIcon.icns", kIcon.substr(0, 4)}}, true},
      {"no bundle icon", false, true, {{"app.icns", "browser icon"}}, false},
      {"no inner resources directory", true, false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    const std::string argv0 = caseDir / "Site.app/Contents/MacOS/Site";
    paths = DerivePaths(argv0, argv0, config);
    const std::string inner = InnerAppPath(paths, config);
    const std::string resources = inner + "/Contents/Resources";
    WriteFile(inner + "/Contents/Info.plist",
              PlistXml("<dict>" + Str("CFBundleName", "Site") +
                       Str("CFBundleDisplayName", "Site") + "</dict>"));
    if (c.bundleIcon) WriteFile(paths.iconPath, kIcon);
    if (c.resourcesDir) {
      WriteFile(resources + "/Assets.car", "catalog");
      for (const auto& [name, content] : c.innerIcons) WriteFile(resources + "/" + name, content);
    }

    RecordingTools recorder;
    maintainInnerApp(config, paths, recorder);

    EXPECT_EQ(recorder.requests,
              c.expectWrite ? std::vector<std::string>{"sign"} : std::vector<std::string>{});
    // The failed writes must not have created the directory, and with no files in it the checks
    // below have nothing to read.
    if (!c.resourcesDir) {
      EXPECT_FALSE(Exists(resources));
      continue;
    }
    // The catalog goes when at least one copy was written and stays otherwise.
    EXPECT_EQ(Exists(resources + "/Assets.car"), !c.expectWrite);
    // One differing copy is enough to be rewritten, and the equal ones keep their content, so with
    // a bundle icon all three end up the same.
    for (const char* name : kIconNames) {
      SCOPED_TRACE(name);
      if (c.bundleIcon) {
        EXPECT_EQ(ReadFile(resources + "/" + name), kIcon);
      } else {
        // Without a bundle icon there is nothing to copy from: existing copies keep their bytes
        // and missing ones are not created.
        auto it = c.innerIcons.find(name);
        EXPECT_EQ(Exists(resources + "/" + name), it != c.innerIcons.end());
        if (it != c.innerIcons.end()) {
          EXPECT_EQ(ReadFile(resources + "/" + name), it->second);
        }
      }
    }
  }
}

// A missing Info.plist ends the plist step early but not the pass: the icons are still copied, the
// catalog is removed and the bundle is signed for the icons alone.
TEST_F(InnerAppTest, IconStepRunsWithoutInfoPlist) {
  WriteFile(paths.iconPath, kIcon);
  WriteFile(innerResources + "/Assets.car", "catalog");
  maintainInnerApp(config, paths, tools);
  EXPECT_THAT(tools.requests, ElementsAre("sign"));
  for (const char* name : kIconNames) EXPECT_EQ(ReadFile(innerResources + "/" + name), kIcon);
  EXPECT_FALSE(Exists(innerResources + "/Assets.car"));
}

// The path signed is the outer Site.app, two levels above its resources directory, and not the
// browser copy inside it. No bundle icon is written here, so the plist edits alone lead to the
// signing.
TEST_F(InnerAppTest, SignsTheAppBundleThatHoldsTheLauncher) {
  WriteFile(infoPlist, PlistXml("<dict>" + Str("KSVersion", "1") + "</dict>"));
  maintainInnerApp(config, paths, tools);
  ASSERT_EQ(tools.signs.size(), 1u);
  EXPECT_EQ(tools.signs[0].bundlePath, dir / "Site.app");
  EXPECT_EQ(tools.signs[0].identifier, "com.example.velmorant.site");
  // The text after "-r=" is the requirement itself, given inline; its quotes are part of the
  // requirement language.
  EXPECT_EQ(tools.signs[0].requirement,
            "-r=designated => identifier \"com.example.velmorant.site\"");
}

// Runs the platform's tools once and then asks the recorder what is still left to do. An empty
// answer shows that the edits really reached the file in a form the next pass accepts; otherwise
// each launch would edit and sign again.
TEST_F(InnerAppTest, ConvergesWithThePlatformTools) {
  WriteFile(infoPlist,
            PlistXml("<dict>" + Str("CFBundleIdentifier", "org.chromium.Chromium") +
                     Str("KSVersion", "120.0") + Str("KSUpdateURL", "https://update") +
                     "<key>CFBundleName</key><integer>7</integer></dict>"));
  WriteFile(paths.iconPath, kIcon);
  WriteFile(innerResources + "/app.icns", "browser icon");
  WriteFile(innerResources + "/Assets.car", "catalog");

  maintainInnerApp(config, paths, *platform::MakeInnerAppTools());

  // Equality of the whole dictionary shows three things at once: the update keys are gone, the
  // integer name became a string, and the unrelated CFBundleIdentifier was kept.
  const platform::PlistDictionary expected = {
      {"CFBundleIdentifier", "org.chromium.Chromium"},
      {"CFBundleName", "Site"},
      {"CFBundleDisplayName", "Site"},
  };
  EXPECT_EQ(platform::ReadPlistDictionary(infoPlist), expected);
  for (const char* name : kIconNames) EXPECT_EQ(ReadFile(innerResources + "/" + name), kIcon);
  EXPECT_FALSE(Exists(innerResources + "/Assets.car"));

  // The recorder is new to this test's files, so any request here would be work that the first
  // pass left behind.
  maintainInnerApp(config, paths, tools);
  EXPECT_THAT(tools.requests, IsEmpty());
}

// A launch skips the pass while nothing it reads has changed since a pass
// found nothing to do; any change makes it run again.
TEST_F(InnerAppTest, LaunchPassRunsAgainAfterAnyChange) {
  // A plist that needs no edit, so that the first launch of each case has nothing to do and leaves
  // a stamp.
  const std::string inLine = PlistXml("<dict>" + Str("CFBundleName", "Site") +
                                      Str("CFBundleDisplayName", "Site") + "</dict>");
  const std::string stamp = UpkeepStampPath(paths, config);
  struct Case {
    const char* label;
    // Alters one of the five stamped files after the stamp was made: the plist, the bundle icon or
    // an icon copy.
    std::function<void()> change;
  } cases[] = {
      {"update key added to Info.plist",
       [&] {
         WriteFile(infoPlist, PlistXml("<dict>" + Str("CFBundleName", "Site") +
                                       Str("KSVersion", "1") + "</dict>"));
       }},
      {"an icon copy replaced", [&] { WriteFile(innerResources + "/icon.icns", "browser icon"); }},
      {"the bundle icon changed", [&] { WriteFile(paths.iconPath, "new icon"); }},
      {"an icon copy removed", [&] { std::filesystem::remove(innerResources + "/AppIcon.icns"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUpBundle("Site");
    WriteFile(infoPlist, inLine);
    WriteFile(paths.iconPath, kIcon);
    WriteIcons(kIcon);
    // A stamp left by the previous case goes, so that the assertion below shows this case's first
    // launch wrote one. In the first case there is none, which remove does not treat as an error.
    std::filesystem::remove(stamp);

    maintainInnerApp(config, paths);  // nothing to do: recorded
    ASSERT_TRUE(Exists(stamp));
    // The catalog is not among the stamped files, so writing it does not by itself make the next
    // launch run the pass.
    WriteFile(innerResources + "/Assets.car", "catalog");
    c.change();

    maintainInnerApp(config, paths);
    // The pass ran: every icon copy is the bundle icon again, and a copy
    // written means the catalog went too.
    for (const char* name : kIconNames)
      EXPECT_EQ(ReadFile(innerResources + "/" + name), ReadFile(paths.iconPath)) << name;
    // The case that adds KSVersion also drops the display name, so this comparison needs both a
    // removal and an addition to have happened. In the other cases it shows that the plist was
    // left in line.
    const platform::PlistDictionary names = {{"CFBundleName", config.APP_NAME},
                                             {"CFBundleDisplayName", config.APP_NAME}};
    EXPECT_EQ(platform::ReadPlistDictionary(infoPlist), names);
  }
}

// Only a pass with nothing to do is recorded, so an edit that failed is tried
// again on the next launch.
TEST_F(InnerAppTest, OnlyAPassWithNothingToDoIsRecorded) {
  // The first launch edits, because KSVersion is present and the display name is missing, and so
  // records nothing. The second finds all in line and records that.
  const std::string stamp = UpkeepStampPath(paths, config);
  WriteFile(infoPlist, PlistXml("<dict>" + Str("CFBundleName", "Site") + Str("KSVersion", "1") +
                                "</dict>"));
  WriteFile(paths.iconPath, kIcon);
  WriteIcons(kIcon);
  maintainInnerApp(config, paths);
  EXPECT_FALSE(Exists(stamp));
  maintainInnerApp(config, paths);
  EXPECT_TRUE(Exists(stamp));

  // Without the inner resources every icon write fails, on every launch.
  std::filesystem::remove(stamp);
  std::filesystem::remove_all(innerResources);
  for (int launch = 0; launch < 2; ++launch) {
    // An attempted write counts as work done whatever its result, so the pass returns true and the
    // launch ends before the stamp is written.
    maintainInnerApp(config, paths);
    EXPECT_FALSE(Exists(stamp));
  }
}

// Creates the given directories (relative to `root`).
void MakeDirs(const std::string& root, const std::vector<std::string>& dirs) {
  // Parents are created too, and a directory that already exists is not an error.
  for (const std::string& d : dirs) std::filesystem::create_directories(root + "/" + d);
}

// Versions compare as text: '9' sorts after '1', so "99.0.1" is greater than "120.0.2". "Current"
// would sort after both, as letters follow digits, and must therefore be passed over by name.
TEST(FrameworkVersionTest, GreatestVersionNameOfTheFirstFramework) {
  const std::string fw = "Contents/Frameworks/Chromium Framework.framework/Versions/";
  struct Case {
    const char* name;
    std::vector<std::string> dirs;
    std::optional<std::string> expected;
  } cases[] = {
      {"text order, not numeric", {fw + "99.0.1", fw + "120.0.2", fw + "Current"}, "99.0.1"},
      {"only Current", {fw + "Current"}, std::nullopt},
      {"no Frameworks directory", {"Contents/MacOS"}, std::nullopt},
      {"suffix is case-sensitive",
       {"Contents/Frameworks/Chromium Framework.Framework/Versions/1.0"}, std::nullopt},
      {"framework without Versions", {"Contents/Frameworks/Chromium Framework.framework"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeDirs(dir.path(), c.dirs);
    EXPECT_EQ(frameworkVersion(dir.path()), c.expected);
  }
  // A bundle that does not exist gives no version, like one without frameworks, and does not
  // throw.
  EXPECT_EQ(frameworkVersion("/nonexistent/Browser.app"), std::nullopt);
}

// Whether this process has a child, running or ended but not yet reaped.
bool HasChild() {
  int status;
  // With WNOHANG the call returns 0 for a running child and the process id for an ended one, which
  // it also reaps. Only -1 with ECHILD means that there is no child.
  return !(::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD);
}

// Blocks until every child has ended. An interrupted wait is tried again, and the ECHILD that
// follows the last child ends the loop.
void ReapChildren() {
  int status;
  while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
  }
}

// Sets up an inner app, an installed browser and a generator script that leaves a record of how it
// was called.
class ResyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    innerApp = dir / "Site.app/Contents/Resources/Site.app";
    installed = dir / "Chromium.app";
    generator = dir / "generator";
    record = dir / "args";
    config.BROWSER_APP_PATH = installed;
    config.APP_ID = "site";
    // The script writes its own path, its arguments and RESYNC_MARK one to a line, into a
    // temporary name that it then renames. The test waits for `record` to exist, so the file must
    // not appear under that name half written.
    WriteFile(generator, "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$@\"; echo \"$RESYNC_MARK\"; } > " +
                             ShellQuote(record + ".tmp") + " && mv " + ShellQuote(record + ".tmp") +
                             " " + ShellQuote(record) + "\n");
    ::chmod(generator.c_str(), 0755);
  }

  // Adds directories and removes none. Passing "Current" as a version leaves that bundle with no
  // numbered version, since the directory of that name is made anyway.
  void SetVersions(const std::string& innerVersion, const std::string& installedVersion) {
    const std::string fw = "/Contents/Frameworks/Chromium Framework.framework/Versions/";
    MakeDirs(dir.path(), {"Site.app/Contents/Resources/Site.app" + fw + innerVersion,
                          "Site.app/Contents/Resources/Site.app" + fw + "Current",
                          "Chromium.app" + fw + installedVersion, "Chromium.app" + fw + "Current"});
  }

  TempDir dir;
  Config config;
  std::string innerApp, installed, generator, record;
};

TEST_F(ResyncTest, StartsTheGeneratorWithTheLaunchersEnvironment) {
  SetVersions("99.0.1", "120.0.2");
  ::setenv("RESYNC_MARK", "inherited", 1);
  requestResyncIfBrowserChanged(innerApp, config, generator);
  // The generator runs as a separate process and may finish after the call has returned, so the
  // test polls for its record.
  ASSERT_TRUE(WaitUntil([&] { return Exists(record); }));
  // The first line is the script's $0, then come the four arguments, and the last line shows that
  // the environment was handed on.
  EXPECT_EQ(ReadFile(record), generator + "\n--cli\nresync\n--id\nsite\ninherited\n");
  ReapChildren();
}

// Each case breaks one condition for a resync and leaves the others as they should be, so a child
// started points at the condition that was ignored.
TEST_F(ResyncTest, StartsNothing) {
  struct Case {
    const char* name;
    const char* innerVersion;
    const char* installedVersion;
    bool emptyBrowserPath;
    mode_t generatorMode;  // 0: no generator file
  } cases[] = {
      {"same version", "120.0.2", "120.0.2", false, 0755},
      {"generator not executable", "99.0.1", "120.0.2", false, 0644},
      {"no generator", "99.0.1", "120.0.2", false, 0},
      {"no browser path configured", "99.0.1", "120.0.2", true, 0755},
      {"installed browser without versions", "99.0.1", "Current", false, 0755},
      {"inner app without versions", "Current", "120.0.2", false, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetVersions only adds, so a version left by the previous case would still be found and could
    // change the outcome.
    std::filesystem::remove_all(dir / "Site.app");
    std::filesystem::remove_all(installed);
    SetVersions(c.innerVersion, c.installedVersion);
    // A copy, so that clearing the path in one case does not carry over to the next.
    Config cfg = config;
    if (c.emptyBrowserPath) cfg.BROWSER_APP_PATH.clear();
    // Nothing creates "missing", so this path stands for a generator that is not there.
    const std::string path = c.generatorMode ? generator : dir / "missing";
    if (c.generatorMode) ::chmod(generator.c_str(), c.generatorMode);

    requestResyncIfBrowserChanged(innerApp, cfg, path);
    // Checked through the process table because a child is visible at once, whereas its record
    // would take time to appear.
    EXPECT_FALSE(HasChild());
    ReapChildren();
  }
  // Looked at once every child has been waited for, so a late writer cannot be missed.
  EXPECT_FALSE(Exists(record));
}

}  // namespace
}  // namespace velmorant
