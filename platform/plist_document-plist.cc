#include "platform/plist_document.h"

#include <cstdint>
#include <limits>

#include "common/atomic_file.h"

namespace velmorant::platform {

std::optional<PlistDocument> LoadPlistFile(const std::string& path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes || bytes->empty() || bytes->size() > std::numeric_limits<uint32_t>::max())
    return std::nullopt;
  const auto length = static_cast<uint32_t>(bytes->size());
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), length, &root);
  if (!root) return std::nullopt;
  PlistDocument document;
  document.root.reset(root);
  document.binary = plist_is_binary(bytes->data(), length) != 0;
  return document;
}

std::optional<std::string> SerializePlist(plist_t root, bool binary) {
  char* out = nullptr;
  uint32_t length = 0;
  std::optional<std::string> bytes;
  if (binary) {
    plist_to_bin(root, &out, &length);
    if (out && length > 0) bytes.emplace(out, length);
    plist_to_bin_free(out);
  } else {
    plist_to_xml(root, &out, &length);
    if (out && length > 0) bytes.emplace(out, length);
    plist_to_xml_free(out);
  }
  return bytes;
}

bool SavePlistFile(const std::string& path, const PlistDocument& document) {
  std::optional<std::string> bytes =
      SerializePlist(static_cast<plist_t>(document.root.get()), document.binary);
  return bytes && WriteFileAtomically(path, *bytes);
}

}  // namespace velmorant::platform
