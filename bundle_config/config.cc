/*
 * Turns the bytes of a launcher.json into a Config. LoadConfig reads the file and passes its bytes
 * to ParseConfig, which refuses what is no JSON object and leaves the rest to ConfigFromJson. That
 * fills each setting through a lookup that checks the type first, so a value of the wrong type
 * costs only its own setting and not the whole document.
 */
#include "bundle_config/config.h"

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "bundle_config/config_json.h"

namespace velmorant {
namespace {

// The pointer leads into `config` and is good only while that lives unchanged. A key set to null
// is found, so callers must still check the type.
const nlohmann::json* Find(const nlohmann::json& config, std::string_view key) {
  auto it = config.find(key);
  return it == config.end() ? nullptr : &*it;
}

// A string holding U+0000 is no valid setting: every C interface that a path
// or an argument reaches would cut it short there.
bool IsCleanString(const nlohmann::json& v) {
  // The type test has to come first: get_ref throws on a value that is not a string.
  return v.is_string() && v.get_ref<const std::string&>().find('\0') == std::string::npos;
}

// All or nothing: one unusable value drops the whole map, and an empty object gives an empty map
// rather than nothing.
std::optional<StringMap> StringMapOf(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  StringMap out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!IsCleanString(it.value())) return std::nullopt;
    out.emplace(it.key(), it.value().get<std::string>());
  }
  return out;
}

}  // namespace

std::string cfgString(const nlohmann::json& config, std::string_view key) {
  const nlohmann::json* v = Find(config, key);
  return v && IsCleanString(*v) ? v->get<std::string>() : std::string();
}

bool cfgBool(const nlohmann::json& config, std::string_view key, bool fallback) {
  const nlohmann::json* v = Find(config, key);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) {
    // Comparing as double lets 1 and 1.0 both count as true; 2 or -1 matches neither test and ends
    // at the fallback.
    double d = v->get<double>();
    if (d == 0) return false;
    if (d == 1) return true;
  }
  return fallback;
}

// An empty string counts as unset, so a key set to "" cannot be told from a missing one.
std::optional<std::string> cfgOptionalString(const nlohmann::json& config, std::string_view key) {
  std::string s = cfgString(config, key);
  if (s.empty()) return std::nullopt;
  return s;
}

std::vector<std::string> cfgStrings(const nlohmann::json& config, std::string_view key) {
  const nlohmann::json* v = Find(config, key);
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    // Returns a fresh empty list, not `out`, so the strings before the bad one are dropped too:
    // ["a", 1, "b"] gives nothing.
    if (!IsCleanString(e)) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

ServiceList cfgServices(const nlohmann::json& config, std::string_view key) {
  const nlohmann::json* v = Find(config, key);
  ServiceList out;
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    std::optional<StringMap> service = StringMapOf(e);
    // One bad entry empties the whole list, as in cfgStrings.
    if (!service) return {};
    out.push_back(std::move(*service));
  }
  return out;
}

StringMap cfgStringMap(const nlohmann::json& config, std::string_view key) {
  const nlohmann::json* v = Find(config, key);
  return v ? StringMapOf(*v).value_or(StringMap()) : StringMap();
}

std::string AppIdFromBundleId(std::string_view bundleId) {
  size_t dot = bundleId.rfind('.');
  // For "com.example.site" the dot is at 11 and the piece starts at 12. With a trailing dot the
  // start equals the length, which substr allows and answers with an empty text.
  return std::string(dot == std::string_view::npos ? bundleId : bundleId.substr(dot + 1));
}

Config ConfigFromJson(const nlohmann::json& j) {
  Config c;
  c.APP_NAME = cfgString(j, "APP_NAME");
  c.CHROME_BINARY_NAME = cfgString(j, "CHROME_BINARY_NAME");
  c.PROFILE_DIR = cfgString(j, "PROFILE_DIR");
  c.HOME_URL = cfgString(j, "HOME_URL");
  c.BUNDLE_ID = cfgString(j, "BUNDLE_ID");
  c.ENABLE_TABS = cfgBool(j, "ENABLE_TABS");
  c.ENABLE_SPACE = cfgBool(j, "ENABLE_SPACE");
  c.ENABLE_INCOGNITO = cfgBool(j, "ENABLE_INCOGNITO");
  c.CONFIRM_TO_QUIT = cfgBool(j, "CONFIRM_TO_QUIT");
  c.USER_AGENT = cfgOptionalString(j, "USER_AGENT");
  c.EXTENSION_REL_PATHS = cfgStrings(j, "EXTENSION_REL_PATHS");
  c.QUICK_SETUP_URLS = cfgStrings(j, "QUICK_SETUP_URLS");
  c.SPACE_SERVICES = cfgServices(j, "SPACE_SERVICES");
  // cfgBool's result is assigned in any case, so the fallback given here decides and not the
  // initialiser in Config. The two must agree for the settings that are on by default.
  c.IS_APP_MODE = cfgBool(j, "IS_APP_MODE", true);
  c.HAS_EXTENSIONS = cfgBool(j, "HAS_EXTENSIONS");
  c.RESTORE_SESSION = cfgBool(j, "RESTORE_SESSION");
  c.IS_CHROME_ENGINE = cfgBool(j, "IS_CHROME_ENGINE", true);
  c.NEEDS_TEST_TYPE = cfgBool(j, "NEEDS_TEST_TYPE");
  c.ENABLE_REMOTE_CONTROL = cfgBool(j, "ENABLE_REMOTE_CONTROL", true);
  c.ENABLE_BADGE = cfgBool(j, "ENABLE_BADGE");
  c.LINKS = cfgString(j, "LINKS");
  c.URL_HANDLERS = cfgStringMap(j, "URL_HANDLERS");
  c.BROWSER_BUNDLE_ID = cfgString(j, "BROWSER_BUNDLE_ID");
  c.BROWSER_APP_PATH = cfgString(j, "BROWSER_APP_PATH");
  c.PREFS_JSON = cfgString(j, "PREFS_JSON");
  c.BOOKMARKS_JSON = cfgString(j, "BOOKMARKS_JSON");
  c.LOCAL_STATE_JSON = cfgString(j, "LOCAL_STATE_JSON");
  c.PREFS_PATCH_HOMEPAGE = cfgOptionalString(j, "PREFS_PATCH_HOMEPAGE");
  // Derived rather than looked up, so it has to follow the line that sets BUNDLE_ID.
  c.APP_ID = AppIdFromBundleId(c.BUNDLE_ID);
  return c;
}

std::optional<Config> ParseConfig(std::string_view bytes) {
  // No JSON text holds a NUL byte, but nlohmann's parser takes one for the end
  // of the input and would accept whatever precedes it.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  // With exceptions off, a failed parse gives a discarded value, which is no object either; the
  // next test thus catches both broken text and a wrong top level.
  nlohmann::json j = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  return ConfigFromJson(j);
}

std::optional<Config> LoadConfig(const std::string& path) {
  // An empty file is read without error, but its empty text then fails to parse.
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return ParseConfig(*bytes);
}

}  // namespace velmorant
