// A Dock tile plug-in bundle as the plug-in and the Dock host both read it:
// where its module sits and what its Info.plist says.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmorant::platform {

// The plug-in bundle's identifier ends with this after the app's own.
inline constexpr std::string_view kPluginIdSuffix = ".docktileplugin";

// The bundle that holds a module file: the directory above Contents/MacOS, or
// empty when the module does not sit in that layout.
std::string BundleDirOfModule(std::string_view modulePath);

// A string entry of the bundle's Contents/Info.plist (XML or binary); nothing
// when the file, the entry or a string value is missing.
std::optional<std::string> InfoPlistString(const std::string& bundleDir, const char* key);

// The app's bundle identifier from the plug-in bundle's: without the suffix
// when it ends with it, else unchanged.
std::string AppBundleIdFromPluginId(std::string_view pluginId);

// The app's bundle identifier for a plug-in bundle directory; empty when the
// bundle has no identifier.
std::string AppBundleIdOfPluginBundle(const std::string& bundleDir);

}  // namespace velmorant::platform
