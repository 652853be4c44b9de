/*
 * Builds a launcher.json text from a recipe, splices in the caller's extra members and hands it to
 * the test support's bundle layout. The returned paths come from that layout, except the profile
 * directory, which is passed through.
 */
#include "bench/bench_bundle.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/support/bundle_layout.h"

namespace velmorant::bench {
namespace fs = std::filesystem;

namespace {

// Goes into both the config and the bundle layout, so the two name the same inner executable.
constexpr char kBrowserName[] = "Bench Browser";

}  // namespace

void CopyFile(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

Bundle MakeBundle(const BundleRecipe& recipe) {
  // What bundle assembly writes for a site given by name and address.
  nlohmann::ordered_json config = {
      {"APP_NAME", recipe.name},
      {"CHROME_BINARY_NAME", kBrowserName},
      {"PROFILE_DIR", recipe.profileDir},
      {"HOME_URL", "https://example.test/"},
      {"BUNDLE_ID", "com.velmorant.bench." + recipe.name},
      {"PREFS_JSON", "{}"},
      {"LOCAL_STATE_JSON", "{}"},
  };
  std::string text = config.dump(2);
  if (!recipe.extraConfig.empty()) {
    // dump(2) ends in a newline and a brace, so "A": 1 as extraConfig gives ,"A": 1 and a new
    // closing brace.
    text.pop_back();  // the closing brace
    text += "," + recipe.extraConfig + "\n}";
  }
  const testing::BundlePaths paths = testing::MakeBundle({
      .dir = recipe.dir,
      .name = recipe.name,
      .binDir = recipe.binDir,
      .launcherJson = text + "\n",
      .appName = recipe.name,
      .chromeBinaryName = kBrowserName,
      .browser = recipe.browser,
      .copyBrowser = true,
      .complete = true,
      .icon = recipe.icon,
  });
  return {paths.executable, paths.resources, paths.chromeBin, recipe.profileDir, paths.configPath};
}

}  // namespace velmorant::bench
