#include "bench/bench_bundle.h"

#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"

namespace velmorant::bench {
namespace fs = std::filesystem;

namespace {

constexpr char kBrowserName[] = "Bench Browser";

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  if (!WriteFileAtomically(path, text)) throw std::runtime_error("cannot write " + path);
}

std::string InfoPlist(const std::string& appName) {
  // Names equal to APP_NAME and no update keys: the launcher leaves it alone.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleDisplayName</key>\n\t<string>" + appName + "</string>\n"
         "\t<key>CFBundleExecutable</key>\n\t<string>" + std::string(kBrowserName) + "</string>\n"
         "\t<key>CFBundleName</key>\n\t<string>" + appName + "</string>\n"
         "</dict>\n</plist>\n";
}

}  // namespace

void CopyFile(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

Bundle MakeBundle(const BundleRecipe& recipe) {
  const std::string contents = recipe.dir + "/" + recipe.name + ".app/Contents";
  Bundle b;
  b.executable = contents + "/MacOS/" + recipe.name;
  b.resources = contents + "/Resources";
  b.profileDir = recipe.profileDir;
  b.configPath = b.resources + "/launcher.json";
  const std::string inner = b.resources + "/" + recipe.name + ".app/Contents";
  b.innerBrowser = inner + "/MacOS/" + kBrowserName;

  fs::remove_all(recipe.dir + "/" + recipe.name + ".app");
  CopyFile(recipe.binDir + "/launcher", b.executable);
  CopyFile(recipe.binDir + "/dockface", b.resources + "/dockface");
  CopyFile(recipe.binDir + "/libvelmorant_launchservices.so",
           b.resources + "/libvelmorant_launchservices.so");
  CopyFile(recipe.icon, b.resources + "/icon.icns");
  CopyFile(recipe.browser, b.innerBrowser);
  Write(inner + "/Info.plist", InfoPlist(recipe.name));
  fs::create_directories(inner + "/Resources");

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
    text.pop_back();  // the closing brace
    text += "," + recipe.extraConfig + "\n}";
  }
  Write(b.configPath, text + "\n");
  return b;
}

}  // namespace velmorant::bench
