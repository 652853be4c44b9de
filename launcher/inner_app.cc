#include "launcher/inner_app.h"

#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "common/directory.h"
#include "common/file_status.h"
#include "launcher/inner_app_stamp.h"
#include "platform/plist_file.h"

namespace velmorant {
namespace {

// The browser's software-update registration, in removal order.
constexpr const char* kUpdateKeys[] = {"KSProductID", "KSVersion", "KSChannelID-full",
                                       "KSUpdateURL", "KSBrandID"};
constexpr const char* kNameKeys[] = {"CFBundleName", "CFBundleDisplayName"};
constexpr const char* kIconNames[] = {"app.icns", "icon.icns", "AppIcon.icns"};

// Returns whether any edit was attempted.
bool EditInfoPlist(const std::string& infoPlist, const std::string& appName,
                   platform::InnerAppTools& tools) {
  // Read once: the comparisons below see the file as it was before any edit.
  const platform::PlistDictionary info =
      platform::ReadPlistDictionary(infoPlist).value_or(platform::PlistDictionary{});
  if (!PathExists(infoPlist)) return false;
  bool edited = false;
  for (const char* key : kUpdateKeys) {
    if (info.count(key) == 0) continue;
    tools.RemoveKey(infoPlist, key);
    edited = true;
  }
  for (const char* key : kNameKeys) {
    auto it = info.find(key);
    if (it != info.end() && it->second == appName) continue;
    tools.SetString(infoPlist, key, appName);
    edited = true;
  }
  return edited;
}

// Returns whether any icon write was attempted.
bool CopyBundleIcon(const std::string& iconPath, const std::string& innerResources) {
  const std::optional<std::string> icon = ReadWholeFile(iconPath);
  if (!icon) return false;
  bool written = false;
  for (const char* name : kIconNames) {
    const std::string target = JoinPath(innerResources, name);
    if (ReadWholeFile(target) == icon) continue;
    // Atomic, so that an icon file linked into an installed browser is replaced,
    // never written through.
    WriteFileAtomically(target, *icon);
    written = true;
  }
  if (written) {
    // The compiled asset catalog would otherwise keep showing the browser's icon.
    std::error_code ec;
    std::filesystem::remove_all(JoinPath(innerResources, "Assets.car"), ec);
  }
  return written;
}

}  // namespace

bool maintainInnerApp(const Config& config, const Paths& paths, platform::InnerAppTools& tools) {
  const std::string innerApp = InnerAppPath(paths, config);
  const bool edited = EditInfoPlist(innerApp + "/Contents/Info.plist", config.APP_NAME, tools);
  const bool iconWritten = CopyBundleIcon(paths.iconPath, innerApp + "/Contents/Resources");
  if (!edited && !iconWritten) return false;
  tools.SignBundle({ParentPath(ParentPath(paths.resourcesDir)), config.BUNDLE_ID,
                    "-r=designated => identifier \"" + config.BUNDLE_ID + "\""});
  return true;
}

std::string UpkeepStampPath(const Paths& paths, const Config& config) {
  return InnerAppPath(paths, config) + "/Contents/.velmorant-upkeep";
}

void maintainInnerApp(const Config& config, const Paths& paths) {
  const std::string innerApp = InnerAppPath(paths, config);
  std::vector<std::string> files{innerApp + "/Contents/Info.plist", paths.iconPath};
  for (const char* name : kIconNames) files.push_back(innerApp + "/Contents/Resources/" + name);
  const std::string stampPath = UpkeepStampPath(paths, config);
  const std::string before = UpkeepStamp(files, config.APP_NAME);
  if (ReadWholeFile(stampPath, 4096) == before) return;
  if (maintainInnerApp(config, paths, *platform::MakeInnerAppTools())) return;
  // Only a pass that found nothing to do is recorded: an edit that failed is
  // tried again on the next launch, as it always was. Files that changed while
  // the pass read them give a stamp that cannot match next time.
  if (UpkeepStamp(files, config.APP_NAME) == before)
    WriteFileAtomically(stampPath, before, Durability::kReadersOnly);
}

}  // namespace velmorant
