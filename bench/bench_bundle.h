// App bundles for the benchmarks, laid out as bundle assembly lays them out,
// with the benchmark's own browser stand-in as the inner browser executable.
#pragma once

#include <string>

namespace velmorant::bench {

struct Bundle {
  std::string executable;    // Contents/MacOS/<name>, a copy of the launcher
  std::string resources;     // Contents/Resources
  std::string innerBrowser;  // the inner app's browser executable
  std::string profileDir;    // PROFILE_DIR
  std::string configPath;    // launcher.json
};

struct BundleRecipe {
  std::string dir;         // the bundle is made at dir/<name>.app
  std::string name;
  std::string profileDir;
  std::string extraConfig;  // more launcher.json members, as JSON text after a comma; may be empty
  std::string binDir;       // launcher, dockface and its library
  std::string browser;      // the browser stand-in
  std::string icon;         // an .icns file
};

Bundle MakeBundle(const BundleRecipe& recipe);

// Copies `from` over `to`, keeping the permission bits.
void CopyFile(const std::string& from, const std::string& to);

}  // namespace velmorant::bench
