/*
 * Checks the path rule on plain strings, the identifier rule on Info.plist files written to a
 * temporary directory, and the entries of the plug-in bundle found in the build directory.
 */
#include "platform/plugin_bundle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/plist_fixtures.h"
#include "tests/support/test_support.h"

namespace velmorant::platform {
namespace {

using testing::PlistEntry;
using testing::XmlPlist;

// The paths need not exist, since the function looks at the text alone. An empty result marks a
// module outside the layout, while a relative path with nothing above Contents gives ".".
TEST(PluginBundleTest, BundleIsTheDirectoryAboveContentsMacOS) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/P.docktileplugin/Contents/MacOS/VelmorantDockPlugin", "/a/P.docktileplugin"},
      {"rel/P.docktileplugin/Contents/MacOS/X", "rel/P.docktileplugin"},
      {"Contents/MacOS/X", "."},
      {"/Contents/MacOS/X", "/"},
      {"/a/P/Contents/Other/X", ""},
      {"/a/P/XContents/MacOS/X", ""},
      {"/usr/lib/libX.so", ""},
      {"X", ""},
  };
  for (const auto& [module, bundle] : cases) EXPECT_EQ(BundleDirOfModule(module), bundle) << module;
}

// At most one suffix is removed, and its case must match. A missing file, a missing entry and an
// entry that is not a string all end in an empty identifier.
TEST(PluginBundleTest, AppIdentifierComesFromThePlugInIdentifier) {
  struct Case {
    std::optional<std::string> infoPlist;  // nothing: no Info.plist at all
    std::string appId;
  };
  const Case cases[] = {
      {XmlPlist(PlistEntry("CFBundleIdentifier", "com.example.site.docktileplugin")),
       "com.example.site"},
      {XmlPlist(PlistEntry("CFBundleIdentifier", "com.example.site")),
       "com.example.site"},
      {XmlPlist(PlistEntry("CFBundleIdentifier", "B.docktileplugin.docktileplugin")),
       "B.docktileplugin"},
      {XmlPlist(PlistEntry("CFBundleIdentifier", ".docktileplugin")), ""},
      {XmlPlist(PlistEntry("CFBundleIdentifier", "B.DockTilePlugin")),
       "B.DockTilePlugin"},
      {XmlPlist("<key>CFBundleIdentifier</key><integer>5</integer>"), ""},
      {XmlPlist(PlistEntry("NSPrincipalClass", "BadgeTilePlugin")), ""},
      {"not a property list", ""},
      {std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so that the case without an Info.plist cannot find an earlier
    // one.
    velmorant::testing::TempDir dir;
    std::string bundle = dir / "P.docktileplugin";
    if (c.infoPlist) velmorant::testing::WriteFile(bundle + "/Contents/Info.plist", *c.infoPlist);
    EXPECT_EQ(AppBundleIdOfPluginBundle(bundle), c.appId) << c.infoPlist.value_or("(none)");
  }
}

TEST(PluginBundleTest, BuiltBundleNamesItsClassAndModule) {
  std::string bundle = velmorant::testing::BuildDir() + "/VelmorantDockPlugin.docktileplugin";
  EXPECT_EQ(InfoPlistString(bundle, "NSPrincipalClass"), "BadgeTilePlugin");
  EXPECT_EQ(InfoPlistString(bundle, "CFBundleExecutable"), "VelmorantDockPlugin");
  // A missing identifier becomes an empty string, which does not end with the suffix, so the
  // expectation fails.
  EXPECT_TRUE(InfoPlistString(bundle, "CFBundleIdentifier").value_or("").ends_with(kPluginIdSuffix));
}

}  // namespace
}  // namespace velmorant::platform
