/*
 * Maps desktop entries to the Dock tile plug-ins of the bundles they name. InstalledPlugIns
 * filters each file by name and type, reads its bundle path through BundleOfEntry, then asks the
 * bundle's Info.plist for the plug-in; an entry that fails a step is skipped and the scan goes on.
 * A directory that cannot be opened gives an empty map.
 */
#include "tools/dockhost/app_entries.h"

#include <glib.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/plugin_bundle.h"
#include "platform/home_dir.h"

namespace velmorant::dockhost {
namespace {

constexpr char kEntryGroup[] = "Desktop Entry";
constexpr char kBundleKey[] = "X-Velmorant-Bundle";

std::optional<std::string> BundleOfEntry(const std::string& path) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::string> bundle;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* value = g_key_file_get_string(file, kEntryGroup, kBundleKey, nullptr);
    // A relative path would depend on the working directory, so it counts as no bundle.
    if (value && value[0] == '/') bundle = value;
    g_free(value);
  }
  g_key_file_free(file);
  return bundle;
}

}  // namespace

std::string ApplicationsDir() {
  const char* dataHome = g_getenv("XDG_DATA_HOME");
  if (dataHome && dataHome[0] == '/') return std::string(dataHome) + "/applications";
  return platform::HomeDirectory() + "/.local/share/applications";
}

std::map<std::string, std::string> InstalledPlugIns(const std::string& dir) {
  std::map<std::string, std::string> plugIns;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test keeps the subtraction from wrapping and drops a bare ".desktop".
    if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".desktop") != 0) continue;
    if (!it->is_regular_file(ec)) continue;
    const std::optional<std::string> bundle = BundleOfEntry(it->path().string());
    if (!bundle) continue;
    const std::optional<std::string> plugIn =
        platform::InfoPlistString(*bundle, "NSDockTilePlugIn");
    // The name must be a single path component, so that the joined path names something directly
    // inside PlugIns.
    if (!plugIn || plugIn->empty() || plugIn->find('/') != std::string::npos || *plugIn == "." ||
        *plugIn == "..")
      continue;
    plugIns[name] = *bundle + "/Contents/PlugIns/" + *plugIn;
  }
  return plugIns;
}

}  // namespace velmorant::dockhost
