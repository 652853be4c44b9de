/*
 * Flattens the top level of a property list into a map from key to text. The file and in-memory
 * entry points share one walk, which also accepts the empty result of a failed load.
 */
#include "platform/plist_file.h"

#include <cstdint>
#include <cstdlib>

#include "platform/plist_document.h"

namespace velmorant::platform {

namespace {

// libplist aborts the process when asked for the text of a key that holds
// U+0000, which a binary list can store; the key's XML print shows the NUL.
bool KeyHoldsNul(plist_t value) {
  std::optional<std::string> xml = SerializePlist(plist_dict_item_get_key(value), false);
  return xml && xml->find('\0') != std::string::npos;
}

std::optional<PlistDictionary> DictionaryOf(const std::optional<PlistDocument>& document) {
  if (!document) return std::nullopt;
  plist_t root = static_cast<plist_t>(document->root.get());
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;

  PlistDictionary out;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root, &it);
  if (!it) return out;
  bool readable = true;
  for (;;) {
    plist_t value = nullptr;
    // Only the value is requested, because fetching the key's text here would come before the
    // check for a NUL.
    plist_dict_next_item(root, it, nullptr, &value);
    if (!value) break;
    if (KeyHoldsNul(value)) {
      readable = false;
      break;
    }
    char* key = nullptr;
    plist_dict_get_item_key(value, &key);
    if (!key) break;
    std::optional<std::string> text;
    if (plist_get_node_type(value) == PLIST_STRING) {
      uint64_t length = 0;
      const char* ptr = plist_get_string_ptr(value, &length);
      // An empty string gives an engaged optional, which keeps it distinct from a value of another
      // type.
      text.emplace(ptr ? ptr : "", ptr ? length : 0);
    }
    // The last of repeated keys wins.
    out.insert_or_assign(key, std::move(text));
    std::free(key);
  }
  std::free(it);
  // Checked after the iterator is freed, so both outcomes release it. One bad key discards the
  // entries already collected.
  if (!readable) return std::nullopt;
  return out;
}

}  // namespace

std::optional<PlistDictionary> ReadPlistDictionary(const std::string& path) {
  return DictionaryOf(LoadPlistFile(path));
}

std::optional<PlistDictionary> PlistDictionaryFromBytes(std::string_view bytes) {
  return DictionaryOf(ParsePlistDocument(bytes));
}

}  // namespace velmorant::platform
