/*
 * Finds the app a plug-in belongs to, starting from the path of its module. The path leads to the
 * bundle directory, the bundle's Info.plist gives the plug-in's identifier, and removing the
 * plug-in suffix leaves the app's. A step that fails yields an empty string or no value, so the
 * result is then an empty identifier.
 */
#include "dockplugin/plugin_bundle.h"

#include <plist/plist.h>

#include <limits>

#include "common/atomic_file.h"

namespace velmorant::dockplugin {
namespace {

constexpr std::string_view kModuleDir = "Contents/MacOS";

}  // namespace

std::string BundleDirOfModule(std::string_view modulePath) {
  size_t slash = modulePath.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view dir = modulePath.substr(0, slash);
  if (dir == kModuleDir) return ".";
  if (!dir.ends_with(kModuleDir)) return {};
  std::string_view prefix = dir.substr(0, dir.size() - kModuleDir.size());
  // The match must begin a path component: "/a/MyContents/MacOS/m" is refused.
  if (!prefix.ends_with('/')) return {};
  prefix.remove_suffix(1);
  // "/Contents/MacOS/m" leaves an empty prefix, which means the root directory.
  return prefix.empty() ? "/" : std::string(prefix);
}

std::optional<std::string> InfoPlistString(const std::string& bundleDir, const char* key) {
  std::optional<std::string> data = ReadWholeFile(bundleDir + "/Contents/Info.plist");
  if (!data || data->empty() || data->size() > std::numeric_limits<uint32_t>::max())
    return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &root);
  if (!root) return std::nullopt;
  std::optional<std::string> value;
  if (plist_get_node_type(root) == PLIST_DICT) {
    plist_t node = plist_dict_get_item(root, key);
    if (node && plist_get_node_type(node) == PLIST_STRING) {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      // The text belongs to the node, so it is copied before plist_free releases the tree.
      if (text) value.emplace(text, length);
    }
  }
  plist_free(root);
  return value;
}

std::string AppBundleIdFromPluginId(std::string_view pluginId) {
  if (pluginId.ends_with(kPluginIdSuffix)) pluginId.remove_suffix(kPluginIdSuffix.size());
  return std::string(pluginId);
}

std::string AppBundleIdOfPluginBundle(const std::string& bundleDir) {
  if (bundleDir.empty()) return {};
  return AppBundleIdFromPluginId(InfoPlistString(bundleDir, "CFBundleIdentifier").value_or(""));
}

}  // namespace velmorant::dockplugin
