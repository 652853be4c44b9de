/*
 * Tests LoadPlugIn on real bundle directories laid out in temporary ones. One group copies the
 * built plug-in and checks the label it shows or the message that a faulty Info.plist gives. The
 * other uses a small module that leaves a marker file when loaded, so that ExpectRefused can tell
 * a refusal before dlopen from one after it; a control test shows that the marker does appear for
 * an unspoiled bundle.
 */
#include "dockhost/plugin_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pref_store.h"
#include "tests/support/session_bus.h"
#include "tests/support/other_account.h"
#include "tests/support/plist_fixtures.h"
#include "tests/support/test_support.h"

namespace velmorant::dockhost {
namespace {

namespace fs = std::filesystem;

// googletest owns these environments and sets them up in order of registration, the home before
// the bus; initialised at namespace scope, they are registered before the tests run.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new velmorant::testing::PrivateHome);
const auto* const kBus =
    ::testing::AddGlobalTestEnvironment(new velmorant::testing::PrivateSessionBus);

std::string InfoPlist(const std::string& principalClass, const std::string& executable,
                      const std::string& identifier) {
  return testing::XmlPlist(testing::PlistEntry("NSPrincipalClass", principalClass) +
                           testing::PlistEntry("CFBundleExecutable", executable) +
                           testing::PlistEntry("CFBundleIdentifier", identifier));
}

// A copy of the built plug-in bundle under `dir` with the given Info.plist.
std::string CopyBuiltBundle(const std::string& dir, const std::string& infoPlist) {
  std::string bundle = dir + "/Site.docktileplugin";
  fs::create_directories(bundle + "/Contents/MacOS");
  fs::copy_file(velmorant::testing::BuildDir() +
                    "/VelmorantDockPlugin.docktileplugin/Contents/MacOS/VelmorantDockPlugin",
                bundle + "/Contents/MacOS/VelmorantDockPlugin");
  velmorant::testing::WriteFile(bundle + "/Contents/Info.plist", infoPlist);
  return bundle;
}

TEST(PluginLoaderTest, CreatesThePrincipalClassWhichShowsItsAppsCount) {
  platform::AppPreferences prefs("com.example.loaded");
  // Stored before loading, under the identifier of the plug-in bundle without its
  // ".docktileplugin" ending: the preferences of the app, not of the plug-in.
  prefs.SetValue("badgeCount", int64_t{6});
  ASSERT_EQ(prefs.Synchronize(), platform::SyncResult::kStored);

  velmorant::testing::TempDir dir;
  std::string bundle = CopyBuiltBundle(
      dir.path(),
      InfoPlist("BadgeTilePlugin", "VelmorantDockPlugin", "com.example.loaded.docktileplugin"));
  std::string error;
  VelmorantDockTilePlugIn* plugIn = LoadPlugIn(bundle, &error);
  ASSERT_NE(plugIn, nullptr) << error;

  std::vector<std::string> labels;
  // A tile is a context pointer and a callback; a null label is recorded as "(none)" so that it
  // would show up in the comparison.
  VelmorantDockTile tile{&labels, [](void* out, const char* label) {
                           static_cast<std::vector<std::string>*>(out)->push_back(
                               label ? label : "(none)");
                         }};
  plugIn->functions->setDockTile(plugIn, &tile);
  plugIn->functions->destroy(plugIn);
  // Gives work the plug-in left queued a chance to run after its end. One "6" and nothing more is
  // expected, so destroy itself must not clear the label: that is left to the host.
  velmorant::testing::RunMainContextFor(std::chrono::milliseconds(1));
  EXPECT_EQ(labels, std::vector<std::string>{"6"});
}

TEST(PluginLoaderTest, ExplainsWhyABundleCannotBeLoaded) {
  struct Case {
    std::optional<std::string> infoPlist;  // nothing: no Info.plist
    std::string error;                     // a part of the message
  };
  const Case cases[] = {
      {std::nullopt, "does not name NSPrincipalClass and CFBundleExecutable"},
      {InfoPlist("", "VelmorantDockPlugin", "x"), "does not name NSPrincipalClass"},
      {InfoPlist("Missing", "VelmorantDockPlugin", "x"), "exports no Missing_create"},
      {InfoPlist("BadgeTilePlugin", "Absent", "x"), "cannot load"},
      {InfoPlist("BadgeTilePlugin", "../../VelmorantDockPlugin", "x"), "must be a file name"},
  };
  for (const Case& c : cases) {
    velmorant::testing::TempDir dir;
    std::string bundle = CopyBuiltBundle(dir.path(), c.infoPlist.value_or(""));
    // An absent Info.plist must pass the ownership check and fail like one without the keys.
    if (!c.infoPlist) fs::remove(bundle + "/Contents/Info.plist");
    std::string error;
    EXPECT_EQ(LoadPlugIn(bundle, &error), nullptr) << c.error;
    // Only a part is compared, as the full messages hold the temporary path or the dynamic
    // linker's own words.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// A bundle at `bundle` whose module only leaves "<module>.loaded" when loaded.
std::string MarkingBundle(const std::string& bundle) {
  fs::create_directories(bundle + "/Contents/MacOS");
  fs::copy_file(VELMORANT_MARKING_MODULE, bundle + "/Contents/MacOS/Marking");
  velmorant::testing::WriteFile(bundle + "/Contents/Info.plist",
                                InfoPlist("Marking", "Marking", "com.example.marking"));
  return bundle + "/Contents/MacOS/Marking";
}

struct RefusalCase {
  std::string name;
  // Makes the bundle unsafe in one way; returns the entry the error must name.
  std::function<std::string(const std::string& dir, const std::string& bundle)> spoil;
};

void ExpectRefused(const std::vector<RefusalCase>& cases) {
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    velmorant::testing::TempDir dir;
    // The extra "Apps" level gives the cases a parent directory that can be handed to another
    // account without touching the temporary directory itself.
    const std::string bundle = dir / "Apps/Site.docktileplugin";
    const std::string module = MarkingBundle(bundle);
    const std::string foreign = c.spoil(dir.path(), bundle);
    std::string error;
    EXPECT_EQ(LoadPlugIn(bundle, &error), nullptr);
    EXPECT_EQ(error, "refusing the plug-in " + bundle + ": another account can change " + foreign);
    // The message alone would not show whether dlopen had run the module first.
    EXPECT_FALSE(velmorant::testing::Exists(module + ".loaded"));
  }
}

TEST(PluginLoaderTest, LoadsAModuleOnlyThisUserAndRootControl) {
  // The marker proves that a module this test sets up is loaded when nothing is wrong.
  velmorant::testing::TempDir dir;
  const std::string bundle = dir / "Apps/Site.docktileplugin";
  const std::string module = MarkingBundle(bundle);
  std::string error;
  // Null is expected here too: the module has no factory, and getting as far as that message means
  // both ownership checks passed.
  EXPECT_EQ(LoadPlugIn(bundle, &error), nullptr);
  EXPECT_NE(error.find("exports no Marking_create"), std::string::npos) << error;
  EXPECT_TRUE(velmorant::testing::Exists(module + ".loaded"));
}

TEST(PluginLoaderTest, RefusesABundleThatOthersCanWrite) {
  const auto withMode = [](const std::string& rel, fs::perms mode) {
    // Captures by value, since the returned function runs after withMode and its arguments are
    // gone.
    return [rel, mode](const std::string&, const std::string& bundle) {
      const std::string path = rel.empty() ? bundle : bundle + "/" + rel;
      fs::permissions(path, mode, fs::perm_options::add);
      return path;
    };
  };
  ExpectRefused({
      {"module the group can write", withMode("Contents/MacOS/Marking", fs::perms::group_write)},
      {"module others can write", withMode("Contents/MacOS/Marking", fs::perms::others_write)},
      {"Info.plist others can write", withMode("Contents/Info.plist", fs::perms::others_write)},
      // A directory only the user's private group may write passes (umask 002).
      {"module directory others can write", withMode("Contents/MacOS", fs::perms::others_write)},
      {"bundle directory others can write", withMode("", fs::perms::others_write)},
  });
}

TEST(PluginLoaderTest, RefusesABundleAnotherAccountControls) {
  VELMORANT_OTHER_ACCOUNT_OR_SKIP(other);
  const auto giveAway = [&other](const std::string& path) {
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. Changing
    // the owner normally takes root.
    EXPECT_EQ(::lchown(path.c_str(), other.uid, other.gid), 0) << path;
    return path;
  };
  ExpectRefused({
      {"module the other account owns",
       [&](const std::string&, const std::string& bundle) {
         return giveAway(bundle + "/Contents/MacOS/Marking");
       }},
      {"Info.plist the other account owns",
       [&](const std::string&, const std::string& bundle) {
         return giveAway(bundle + "/Contents/Info.plist");
       }},
      {"bundle under a directory the other account owns",
       [&](const std::string& dir, const std::string&) { return giveAway(dir + "/Apps"); }},
      {"module a link to a file the other account owns",
       [&](const std::string& dir, const std::string& bundle) {
         const std::string module = bundle + "/Contents/MacOS/Marking";
         // The link itself still belongs to this user and sits in the bundle; only its target is
         // foreign, so the check has to follow links and the error names the target.
         fs::rename(module, dir + "/Marking");
         fs::create_symlink(dir + "/Marking", module);
         return giveAway(dir + "/Marking");
       }},
  });
}

}  // namespace
}  // namespace velmorant::dockhost
