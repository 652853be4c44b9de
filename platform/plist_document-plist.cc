/*
 * Turns property-list bytes into a libplist tree and back while keeping the format they came in.
 * Parsing records the format and whether the tree holds everything the bytes did; the dictionary
 * helpers then edit the tree in place. Saving serialises it, parses the result again and compares
 * the two before the file is replaced, so a failed check leaves the file untouched.
 */
#include "platform/plist_document.h"

#include <cstdint>
#include <limits>

#include "common/atomic_file.h"
#include "platform/plist_shape.h"

namespace velmorant::platform {

std::optional<PlistDocument> ParsePlistDocument(std::string_view bytes) {
  // libplist takes a 32-bit length, so a larger size would be cut by the cast below.
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  // Runs before libplist sees the bytes, so input nested too deeply never reaches its parser.
  const std::optional<PlistShape> shape = CheckPlistShape(bytes);
  if (!shape) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return std::nullopt;
  PlistDocument document;
  document.root.reset(root);
  document.binary = shape->binary;
  document.faithful = !shape->stringWithNul;
  return document;
}

std::optional<PlistDocument> LoadPlistFile(const std::string& path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return ParsePlistDocument(*bytes);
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

// Each removal takes out one entry, so a key stored twice needs two rounds before the lookup finds
// nothing.
void RemoveDictionaryKey(plist_t dict, const std::string& key) {
  while (plist_dict_get_item(dict, key.c_str())) plist_dict_remove_item(dict, key.c_str());
}

void SetDictionaryString(plist_t dict, const std::string& key, const std::string& value) {
  RemoveDictionaryKey(dict, key);
  plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
}

std::optional<std::string> DocumentBytes(const PlistDocument& document) {
  // The comparison below cannot catch this case: the text was already lost when the tree was
  // built, so both prints would agree.
  if (!document.faithful) return std::nullopt;
  const auto root = static_cast<plist_t>(document.root.get());
  std::optional<std::string> bytes = SerializePlist(root, document.binary);
  if (!bytes) return std::nullopt;
  // libplist's binary writer cuts a string at its first NUL byte; whatever it
  // cannot write faithfully is not written at all. Its XML text is a complete
  // print of a tree, so equal prints mean equal documents.
  std::optional<PlistDocument> reread = ParsePlistDocument(*bytes);
  if (!reread || reread->binary != document.binary ||
      SerializePlist(static_cast<plist_t>(reread->root.get()), false) !=
          SerializePlist(root, false))
    return std::nullopt;
  return bytes;
}

bool SavePlistFile(const std::string& path, const PlistDocument& document,
                   Durability durability) {
  std::optional<std::string> bytes = DocumentBytes(document);
  return bytes && WriteFileAtomically(path, *bytes, durability);
}

}  // namespace velmorant::platform
