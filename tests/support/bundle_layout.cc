/*
 * Lays out an app bundle on disk from a recipe and returns the paths of its main parts. The paths
 * are worked out first, then an older bundle of the same name is deleted, and the parts are
 * copied, linked or written. Write and Copy create missing parent directories themselves, and
 * failures surface as exceptions, which can leave a partly built bundle behind.
 */
#include "tests/support/bundle_layout.h"

#include <filesystem>
#include <stdexcept>

#include "common/atomic_file.h"
#include "tests/support/plist_fixtures.h"

namespace velmorant::testing {
namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  if (!WriteFileAtomically(path, text)) throw std::runtime_error("cannot write " + path);
}

void Copy(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string InnerInfoPlist(const BundleRecipe& r) {
  return XmlPlist(PlistEntry("CFBundleDisplayName", r.appName) +
                  PlistEntry("CFBundleExecutable", r.chromeBinaryName) +
                  PlistEntry("CFBundleName", r.appName));
}

}  // namespace

BundlePaths MakeBundle(const BundleRecipe& r) {
  const std::string app = r.dir + "/" + r.name + ".app";
  BundlePaths b;
  b.executable = app + "/Contents/MacOS/" + r.name;
  b.resources = app + "/Contents/Resources";
  b.configPath = b.resources + "/launcher.json";
  // With name "X" and appName "Inner", this is X.app/Contents/Resources/Inner.app/Contents below
  // r.dir.
  const std::string inner = b.resources + "/" + r.appName + ".app/Contents";
  b.chromeBin = inner + "/MacOS/" + r.chromeBinaryName;

  // Leftovers of a fuller recipe would otherwise survive, and create_symlink below would throw on
  // an existing link.
  fs::remove_all(app);
  Copy(r.binDir + "/launcher", b.executable);
  fs::create_directories(b.resources);
  if (r.launcherJson) Write(b.configPath, *r.launcherJson);
  // Without a browser, b.chromeBin is still returned but names a file that does not exist.
  if (!r.browser.empty()) {
    fs::create_directories(fs::path(b.chromeBin).parent_path());
    if (r.copyBrowser)
      Copy(r.browser, b.chromeBin);
    else
      fs::create_symlink(r.browser, b.chromeBin);
  }
  // Needs r.icon to name an existing file, since copy_file throws otherwise.
  if (r.complete) {
    Copy(r.binDir + "/dockface", b.resources + "/dockface");
    Copy(r.binDir + "/libvelmorant_launchservices.so",
         b.resources + "/libvelmorant_launchservices.so");
    Copy(r.icon, b.resources + "/icon.icns");
    Write(inner + "/Info.plist", InnerInfoPlist(r));
    fs::create_directories(inner + "/Resources");
  }
  return b;
}

}  // namespace velmorant::testing
