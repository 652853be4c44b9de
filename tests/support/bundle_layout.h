// App bundles for process tests and benchmarks, laid out as bundle assembly
// (bundletool/make-bundle) lays them out, with a stand-in as the inner browser.
// Free of GoogleTest, so that the benchmarks build it too.
#pragma once

#include <optional>
#include <string>

namespace velmorant::testing {

struct BundleRecipe {
  std::string dir;  // the bundle is made at dir/<name>.app, replacing one there
  std::string name = "X";
  std::string binDir;                       // the built launcher (and dockface)
  std::optional<std::string> launcherJson;  // the whole text; nothing: no file
  std::string appName = "Inner";            // APP_NAME, the inner app's name
  std::string chromeBinaryName = "browser";
  std::string browser;  // the inner browser executable's stand-in; empty: none
  // A copy starts as a real inner browser would; a link is cheaper.
  bool copyBrowser = false;
  // dockface and its library, an icon, and an inner Info.plist whose names
  // already equal APP_NAME: what a launch finds in an assembled bundle.
  bool complete = false;
  std::string icon;  // with `complete`: an .icns file
};

struct BundlePaths {
  std::string executable;  // Contents/MacOS/<name>
  std::string resources;   // Contents/Resources
  std::string configPath;  // Contents/Resources/launcher.json
  std::string chromeBin;   // the inner app's browser executable
};

// Throws std::runtime_error (or std::filesystem::filesystem_error) when a
// part cannot be made.
BundlePaths MakeBundle(const BundleRecipe& recipe);

}  // namespace velmorant::testing
