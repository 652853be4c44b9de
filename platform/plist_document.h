// A property-list file held by libplist, for the libplist backends only: it
// remembers whether the file was binary so that a rewrite keeps that format.
#pragma once

#include <plist/plist.h>

#include <memory>
#include <optional>
#include <string>

namespace velmorant::platform {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct PlistDocument {
  PlistPtr root;
  bool binary = false;
};

// Nothing when the file cannot be read or parsed.
std::optional<PlistDocument> LoadPlistFile(const std::string& path);

// `root` as XML or binary property-list bytes; nothing when libplist cannot
// serialise it.
std::optional<std::string> SerializePlist(plist_t root, bool binary);

// Replaces the file atomically in the document's own format.
bool SavePlistFile(const std::string& path, const PlistDocument& document);

}  // namespace velmorant::platform
