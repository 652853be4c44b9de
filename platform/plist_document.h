// A property-list file held by libplist, for the libplist backends only: it
// remembers whether the file was binary so that a rewrite keeps that format.
#pragma once

#include <plist/plist.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/atomic_file.h"

namespace velmorant::platform {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct PlistDocument {
  PlistPtr root;
  bool binary = false;
  // False when the file holds more than the tree (a string cut at U+0000):
  // DocumentBytes then gives nothing, so the file is never rewritten.
  bool faithful = true;
};

// Nothing when the bytes are not a property list or nest deeper than
// kMaxPlistDepth (see platform/plist_shape.h).
std::optional<PlistDocument> ParsePlistDocument(std::string_view bytes);

// Nothing when the file cannot be read (ReadWholeFile) or parsed.
std::optional<PlistDocument> LoadPlistFile(const std::string& path);

// `root` as XML or binary property-list bytes; nothing when libplist cannot
// serialise it.
std::optional<std::string> SerializePlist(plist_t root, bool binary);

// Removes every entry named `key` from a dictionary; a file may repeat a key.
void RemoveDictionaryKey(plist_t dict, const std::string& key);
// Leaves exactly one entry named `key`, holding the string `value`.
void SetDictionaryString(plist_t dict, const std::string& key, const std::string& value);

// The document in its own format, checked to read back as the same document;
// nothing when it is not faithful to its file or libplist cannot write it
// faithfully.
std::optional<std::string> DocumentBytes(const PlistDocument& document);

// Replaces the file atomically in the document's own format; false, leaving
// the file as it is, when DocumentBytes gives nothing or the write fails.
bool SavePlistFile(const std::string& path, const PlistDocument& document,
                   Durability durability = Durability::kCrashSafe);

}  // namespace velmorant::platform
