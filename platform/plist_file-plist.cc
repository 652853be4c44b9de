#include "platform/plist_file.h"

#include <cstdint>
#include <cstdlib>

#include "platform/plist_document.h"

namespace velmorant::platform {

std::optional<PlistDictionary> ReadPlistDictionary(const std::string& path) {
  std::optional<PlistDocument> document = LoadPlistFile(path);
  if (!document) return std::nullopt;
  plist_t root = static_cast<plist_t>(document->root.get());
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;

  PlistDictionary out;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root, &it);
  if (!it) return out;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root, it, &key, &value);
    if (!key || !value) {
      std::free(key);
      break;
    }
    std::optional<std::string> text;
    if (plist_get_node_type(value) == PLIST_STRING) {
      uint64_t length = 0;
      const char* ptr = plist_get_string_ptr(value, &length);
      text.emplace(ptr ? ptr : "", ptr ? length : 0);
    }
    out.insert_or_assign(key, std::move(text));
    std::free(key);
  }
  std::free(it);
  return out;
}

}  // namespace velmorant::platform
