// Reading a property-list file (XML or binary) as a dictionary of its top-level keys.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmorant::platform {

// Each top-level key with its text when the value is a string, and nothing
// when the value is of any other type.
using PlistDictionary = std::map<std::string, std::optional<std::string>>;

// Nothing when the file is missing or unreadable, is not a property list,
// does not hold a dictionary at its top level, or has a top-level key holding
// U+0000.
std::optional<PlistDictionary> ReadPlistDictionary(const std::string& path);

// The same for property-list bytes held in memory.
std::optional<PlistDictionary> PlistDictionaryFromBytes(std::string_view bytes);

}  // namespace velmorant::platform
