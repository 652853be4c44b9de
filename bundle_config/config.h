// The bundle's launcher.json as typed, read-only settings named after its keys.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant {

using ServiceList = std::vector<std::map<std::string, std::string>>;
using StringMap = std::map<std::string, std::string>;

// Filled once, in the order of the keys below; a missing or mistyped key keeps
// its default. Never changed afterwards.
struct Config {
  std::string APP_NAME;
  std::string CHROME_BINARY_NAME;
  std::string PROFILE_DIR;
  std::string HOME_URL;
  std::string BUNDLE_ID;
  bool ENABLE_TABS = false;
  bool ENABLE_SPACE = false;
  bool ENABLE_INCOGNITO = false;
  bool CONFIRM_TO_QUIT = false;
  std::optional<std::string> USER_AGENT;
  std::vector<std::string> EXTENSION_REL_PATHS;
  std::vector<std::string> QUICK_SETUP_URLS;
  ServiceList SPACE_SERVICES;
  bool IS_APP_MODE = true;
  bool HAS_EXTENSIONS = false;
  bool RESTORE_SESSION = false;
  bool IS_CHROME_ENGINE = true;
  bool NEEDS_TEST_TYPE = false;
  bool ENABLE_REMOTE_CONTROL = true;
  bool ENABLE_BADGE = false;  // the badge host's; the launcher does not read it
  // The app host's: "browser" sends links to other sites to the default browser.
  std::string LINKS;
  // Scheme -> the page that opens its addresses, "%s" standing for the address.
  StringMap URL_HANDLERS;
  std::string BROWSER_BUNDLE_ID;
  std::string BROWSER_APP_PATH;
  std::string PREFS_JSON;
  std::string BOOKMARKS_JSON;
  std::string LOCAL_STATE_JSON;
  std::optional<std::string> PREFS_PATCH_HOMEPAGE;

  // The text after the last "." of BUNDLE_ID (all of it without a dot).
  std::string APP_ID;
};

// Parses launcher.json bytes. Nothing when they are not JSON or the top level
// is not an object; never throws.
std::optional<Config> ParseConfig(std::string_view bytes);

// Reads and parses the file; nothing when it cannot be read or parsed.
std::optional<Config> LoadConfig(const std::string& path);

// The last "."-separated piece of a bundle identifier.
std::string AppIdFromBundleId(std::string_view bundleId);

}  // namespace velmorant
