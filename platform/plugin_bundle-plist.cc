/*
 * Derives a plug-in's bundle directory from its module path, and the app's identifier from the
 * bundle's Info.plist, with an empty result where the layout or the identifier is missing.
 */
#include "platform/plugin_bundle.h"

#include "platform/plist_file.h"

namespace velmorant::platform {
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
  // Contents must be a whole path component: "/a/P/XContents/MacOS" leaves "/a/P/X" here and is
  // refused.
  if (!prefix.ends_with('/')) return {};
  prefix.remove_suffix(1);
  // A module in "/Contents/MacOS" leaves nothing once the slash is gone, so its bundle is the
  // root.
  return prefix.empty() ? "/" : std::string(prefix);
}

std::optional<std::string> InfoPlistString(const std::string& bundleDir, const char* key) {
  std::optional<PlistDictionary> info = ReadPlistDictionary(bundleDir + "/Contents/Info.plist");
  if (!info) return std::nullopt;
  auto it = info->find(key);
  return it == info->end() ? std::nullopt : it->second;
}

std::string AppBundleIdFromPluginId(std::string_view pluginId) {
  if (pluginId.ends_with(kPluginIdSuffix)) pluginId.remove_suffix(kPluginIdSuffix.size());
  return std::string(pluginId);
}

std::string AppBundleIdOfPluginBundle(const std::string& bundleDir) {
  if (bundleDir.empty()) return {};
  return AppBundleIdFromPluginId(InfoPlistString(bundleDir, "CFBundleIdentifier").value_or(""));
}

}  // namespace velmorant::platform
