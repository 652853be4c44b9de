// Typed lookups over the parsed launcher.json object. Only config.cc and its
// tests need them; other code uses the Config struct.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle_config/config.h"

namespace velmorant {

std::string cfgString(const nlohmann::json& config, std::string_view key);
// JSON booleans, and the numbers 0 and 1; anything else gives `fallback`.
bool cfgBool(const nlohmann::json& config, std::string_view key, bool fallback = false);
std::optional<std::string> cfgOptionalString(const nlohmann::json& config, std::string_view key);
// An array of strings only; one element of another type gives the empty list.
std::vector<std::string> cfgStrings(const nlohmann::json& config, std::string_view key);
// An array of objects whose values are all strings; any other shape gives the empty list.
ServiceList cfgServices(const nlohmann::json& config, std::string_view key);
// An object whose values are all strings; any other shape gives the empty map.
StringMap cfgStringMap(const nlohmann::json& config, std::string_view key);

Config ConfigFromJson(const nlohmann::json& config);

}  // namespace velmorant
