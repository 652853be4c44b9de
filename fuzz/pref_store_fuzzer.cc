// Reading the preference store: whatever bytes a domain's file holds, every
// value reads as the type and value the property list stores, or as nothing
// for the types the store does not model.
#include <plist/plist.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/plist_document.h"
#include "platform/pref_store.h"

namespace velmorant::fuzz {
namespace {

using platform::PrefValue;

constexpr char kDomain[] = "com.example.site";

// A home directory of our own for the whole run, removed at exit.
char gHome[] = "/tmp/pref_store_fuzzer.XXXXXX";

const char* Home() {
  static const bool made = [] {
    FUZZ_CHECK(::mkdtemp(gHome) != nullptr);
    std::filesystem::create_directories(std::string(gHome) + "/Library/Preferences");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(gHome, ignored);
    });
    return true;
  }();
  (void)made;
  return gHome;
}

void CheckValue(plist_t node, const std::optional<PrefValue>& value) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      FUZZ_CHECK(value && std::get<std::string>(*value) == std::string(s, length));
      break;
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      FUZZ_CHECK(value);
      if (const int64_t* i = std::get_if<int64_t>(&*value))
        FUZZ_CHECK(static_cast<uint64_t>(*i) == v);
      else
        FUZZ_CHECK(std::get<uint64_t>(*value) == v && v > INT64_MAX);
      break;
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      FUZZ_CHECK(value);
      const double got = std::get<double>(*value);
      FUZZ_CHECK(got == v || (std::isnan(got) && std::isnan(v)));
      break;
    }
    case PLIST_BOOLEAN: {
      uint8_t v = 0;
      plist_get_bool_val(node, &v);
      FUZZ_CHECK(value && std::get<bool>(*value) == (v != 0));
      break;
    }
    default:
      FUZZ_CHECK(!value);
  }
}

}  // namespace
}  // namespace velmorant::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmorant;
  using namespace velmorant::fuzz;
  const std::string_view bytes = AsText(data, size);
  const platform::AppPreferences prefs(kDomain, Home());
  {
    std::ofstream file(prefs.path(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // The reference view of the same bytes, straight from libplist.
  std::optional<platform::PlistDocument> document = platform::ParsePlistDocument(bytes);
  plist_t root = document ? static_cast<plist_t>(document->root.get()) : nullptr;
  if (!root || plist_get_node_type(root) != PLIST_DICT) {
    FUZZ_CHECK(!prefs.CopyValue("badgeCount").has_value());
    return 0;
  }
  std::vector<std::string> keys = {"badgeCount"};
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root, &it);
  for (int n = 0; it && n < 16; ++n) {
    plist_t value = nullptr;
    plist_dict_next_item(root, it, nullptr, &value);
    if (!value) break;
    // libplist aborts when asked for the text of a key that holds U+0000;
    // no C string names such a key anyway.
    std::optional<std::string> print =
        platform::SerializePlist(plist_dict_item_get_key(value), false);
    if (!print || print->find('\0') != std::string::npos) continue;
    char* key = nullptr;
    plist_dict_get_item_key(value, &key);
    if (!key) break;
    keys.emplace_back(key);
    std::free(key);
  }
  std::free(it);
  for (const std::string& key : keys) {
    plist_t node = plist_dict_get_item(root, key.c_str());
    const std::optional<platform::PrefValue> value = prefs.CopyValue(key);
    if (node)
      CheckValue(node, value);
    else
      FUZZ_CHECK(!value);
  }
  return 0;
}
