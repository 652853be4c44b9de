/*
 * Runs LoadPlugIn against real bundles on disk, each made in a temporary directory from the built
 * plug-in binary and an Info.plist written for the case. The first test follows a count from the
 * app's stored preferences through the loaded plug-in to a fake tile that records labels. The
 * second changes the Info.plist and checks that loading gives null and a message naming the cause.
 * Both run inside a private home and session bus set up for the whole test program.
 */
#include "tools/dockhost/plugin_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/pref_store.h"
#include "platform/session_bus_test_support.h"
#include "tests/support/test_support.h"

namespace velmorant::dockhost {
namespace {

namespace fs = std::filesystem;

// GoogleTest owns these environments and sets them up in order of registration, so the home is in
// place before the bus starts.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new velmorant::testing::PrivateHome);
const auto* const kBus =
    ::testing::AddGlobalTestEnvironment(new velmorant::testing::PrivateSessionBus);

// The arguments go into the XML unescaped, so they must not contain & or <.
std::string InfoPlist(const std::string& principalClass, const std::string& executable,
                      const std::string& identifier) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>NSPrincipalClass</key><string>" + principalClass + "</string>"
         "<key>CFBundleExecutable</key><string>" + executable + "</string>"
         "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
         "</dict></plist>\n";
}

// A copy of the built plug-in bundle under `dir` with the given Info.plist.
std::string CopyBuiltBundle(const std::string& dir, const std::string& infoPlist) {
  std::string bundle = dir + "/Site.docktileplugin";
  fs::create_directories(bundle + "/Contents/MacOS");
  // The binary keeps this name whatever the plist says, which lets a case name an executable that
  // is absent. copy_file fails if the target exists, so each call needs a fresh directory.
  fs::copy_file(velmorant::testing::BuildDir() +
                    "/VelmorantDockPlugin.docktileplugin/Contents/MacOS/VelmorantDockPlugin",
                bundle + "/Contents/MacOS/VelmorantDockPlugin");
  velmorant::testing::WriteFile(bundle + "/Contents/Info.plist", infoPlist);
  return bundle;
}

TEST(PluginLoaderTest, CreatesThePrincipalClassWhichShowsItsAppsCount) {
  platform::AppPreferences prefs("com.example.loaded");
  // The count must be stored before the plug-in loads; its app's identifier is the plug-in's
  // without ".docktileplugin".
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
  // A null label is recorded as "(none)", since a std::string cannot be built from null.
  VelmorantDockTile tile{&labels, [](void* out, const char* label) {
                           static_cast<std::vector<std::string>*>(out)->push_back(
                               label ? label : "(none)");
                         }};
  plugIn->functions->setDockTile(plugIn, &tile);
  plugIn->functions->destroy(plugIn);
  velmorant::testing::RunMainContextFor(std::chrono::milliseconds(1));
  // Comparing the whole list also fails on a repeated label or one set during or after destroy.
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
    // CopyBuiltBundle writes a plist every time, so the case without one has to delete it.
    if (!c.infoPlist) fs::remove(bundle + "/Contents/Info.plist");
    std::string error;
    EXPECT_EQ(LoadPlugIn(bundle, &error), nullptr) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace velmorant::dockhost
