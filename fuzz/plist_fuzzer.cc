// Info.plist reading (XML and binary), and the rewrite that the inner-app
// maintenance makes of it: after removing one key and setting another, the
// bytes it would write, in the file's own format, read back as the same
// document with those edits. Declining to write is allowed; losing data is not.
#include <plist/plist.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/plist_document.h"
#include "platform/plist_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmorant::platform;
  using namespace velmorant::fuzz;
  const std::string_view bytes = AsText(data, size);
  const std::optional<PlistDictionary> dictionary = PlistDictionaryFromBytes(bytes);
  std::optional<PlistDocument> document = ParsePlistDocument(bytes);
  plist_t root = document ? static_cast<plist_t>(document->root.get()) : nullptr;
  const bool isDictionary = root && plist_get_node_type(root) == PLIST_DICT;
  FUZZ_CHECK(!dictionary || isDictionary);
  if (!isDictionary) return 0;
  // Refused although a dictionary: only for a key holding U+0000, which shows
  // in the document's print.
  if (!dictionary)
    FUZZ_CHECK(SerializePlist(root, false).value_or("").find('\0') != std::string::npos);

  RemoveDictionaryKey(root, "KSVersion");
  SetDictionaryString(root, "CFBundleName", "サイト");
  const std::optional<std::string> rewritten = DocumentBytes(*document);
  if (!rewritten) return 0;
  std::optional<PlistDocument> reread = ParsePlistDocument(*rewritten);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(reread->binary == document->binary);
  FUZZ_CHECK(SerializePlist(static_cast<plist_t>(reread->root.get()), false) ==
             SerializePlist(root, false));
  if (dictionary) {
    PlistDictionary expected = *dictionary;
    expected.erase("KSVersion");
    expected["CFBundleName"] = "サイト";
    FUZZ_CHECK(PlistDictionaryFromBytes(*rewritten) == expected);
  }
  return 0;
}
