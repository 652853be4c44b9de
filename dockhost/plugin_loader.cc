/*
 * Turns a bundle directory into a plug-in instance by a chain of checks, each of which ends the
 * load with a message in error. Info.plist is checked for control by another account before it is
 * read, then the module it names before dlopen runs any of its code. The factory is then looked up
 * by name, and its instance is accepted only with the expected interface version.
 */
#include "dockhost/plugin_loader.h"

#include <dlfcn.h>

#include <optional>

#include "common/path_trust.h"
#include "platform/plugin_bundle.h"

namespace velmorant::dockhost {
namespace {

// Loading a module runs its code as this user; a module, or a plist naming
// it, that another account can change is that account's code.
bool Trusted(const std::string& bundleDir, const std::string& path, std::string* error) {
  const std::optional<std::string> foreign = ForeignControlledEntry(path);
  if (!foreign) return true;
  *error = "refusing the plug-in " + bundleDir + ": another account can change " + *foreign;
  return false;
}

}  // namespace

VelmorantDockTilePlugIn* LoadPlugIn(const std::string& bundleDir, std::string* error) {
  if (!Trusted(bundleDir, bundleDir + "/Contents/Info.plist", error)) return nullptr;
  std::optional<std::string> principalClass =
      platform::InfoPlistString(bundleDir, "NSPrincipalClass");
  std::optional<std::string> executable =
      platform::InfoPlistString(bundleDir, "CFBundleExecutable");
  if (!principalClass || principalClass->empty() || !executable || executable->empty()) {
    *error = bundleDir + "/Contents/Info.plist does not name NSPrincipalClass and CFBundleExecutable";
    return nullptr;
  }
  // A slash could lead out of Contents/MacOS, as "../../x" would.
  if (executable->find('/') != std::string::npos) {
    *error = "CFBundleExecutable must be a file name: " + *executable;
    return nullptr;
  }
  std::string modulePath = bundleDir + "/Contents/MacOS/" + *executable;
  if (!Trusted(bundleDir, modulePath, error)) return nullptr;
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
  // modules that export the same factory name apart.
  void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    *error = "cannot load " + modulePath + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  std::string factoryName = *principalClass + VELMORANT_DOCK_TILE_FACTORY_SUFFIX;
  auto factory = reinterpret_cast<VelmorantDockTilePlugInFactory>(
      ::dlsym(module, factoryName.c_str()));
  if (!factory) {
    *error = modulePath + " exports no " + factoryName;
    ::dlclose(module);
    return nullptr;
  }
  VelmorantDockTilePlugIn* plugIn = factory();
  // abiVersion must be compared before any other entry of the function table is used.
  if (!plugIn || !plugIn->functions ||
      plugIn->functions->abiVersion != VELMORANT_DOCK_TILE_ABI_VERSION) {
    // An instance of another interface version cannot even be destroyed safely.
    *error = factoryName + " gave no instance of interface version " +
             std::to_string(VELMORANT_DOCK_TILE_ABI_VERSION);
    return nullptr;
  }
  return plugIn;
}

}  // namespace velmorant::dockhost
