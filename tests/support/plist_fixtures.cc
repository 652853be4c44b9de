/*
 * Builds property lists as text or bytes, by hand where the test needs a shape libplist would not
 * write. The XML helpers nest: PlistEntry makes the entries, XmlPlist puts them in a dict and
 * XmlPlistDocument adds the header. Nothing is escaped on the way. PlistWithString lets libplist
 * write the list and then patches the bytes.
 */
#include "tests/support/plist_fixtures.h"

#include <plist/plist.h>

#include <vector>

#include "common/utf8.h"
#include "tests/support/big_endian.h"

namespace velmorant::testing {

std::string XmlPlistDocument(const std::string& root) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         root + "\n</plist>\n";
}

std::string XmlPlist(const std::string& entries) {
  return XmlPlistDocument("<dict>\n" + entries + "\n</dict>");
}

std::string PlistEntry(const std::string& key, const std::string& value) {
  return "<key>" + key + "</key><string>" + value + "</string>";
}

std::string NestedBinaryPlist(int depth, std::optional<uint32_t> lastRef) {
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (int i = 0; i < depth; ++i) {
    offsets.push_back(out.size());
    const bool last = i == depth - 1;
    if (last && !lastRef) {
      // The low four bits of an array's marker are its element count: 0xa0 is empty, 0xa1 holds
      // one reference.
      out.push_back(static_cast<char>(0xa0));
    } else {
      out.push_back(static_cast<char>(0xa1));
      // Object i refers to object i + 1. With depth 3 and no lastRef the objects start at 8, 13
      // and 18, and the offset table at 19.
      AppendBigEndian(out, last ? *lastRef : static_cast<uint32_t>(i + 1), 4);
    }
  }
  const uint64_t table = out.size();
  for (uint64_t offset : offsets) AppendBigEndian(out, offset, 4);
  // The trailer is 32 bytes: these 6, two widths and three 8-byte numbers.
  out.append(6, '\0');
  out.push_back(4);  // offset width
  out.push_back(4);  // reference width
  AppendBigEndian(out, offsets.size(), 8);
  AppendBigEndian(out, 0, 8);  // top object
  AppendBigEndian(out, table, 8);
  return out;
}

std::string NestedXmlPlist(int depth) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  for (int i = 0; i < depth; ++i) out += "<array>";
  for (int i = 0; i < depth; ++i) out += "</array>";
  return out + "</plist>\n";
}

std::string PlistWithString(const std::string& key, const std::string& text, bool binary) {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, key.c_str(), plist_new_string(text.c_str()));
  char* out = nullptr;
  uint32_t length = 0;
  binary ? plist_to_bin(root, &out, &length) : plist_to_xml(root, &out, &length);
  std::string bytes(out, length);
  binary ? plist_to_bin_free(out) : plist_to_xml_free(out);
  plist_free(root);
  if (!binary) return bytes;
  bool ascii = true;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    i += NextCodePoint(text, i, &cp);
    ascii = ascii && cp < 0x80;
  }
  // Encodes the text as the binary list holds it. U+0000 has to be patched in afterwards, since
  // plist_new_string stops at a NUL.
  const auto encode = [&](bool hashIsNul) {
    std::string encoded;
    for (size_t i = 0; i < text.size();) {
      char32_t cp = 0;
      i += NextCodePoint(text, i, &cp);
      if (hashIsNul && cp == '#') cp = 0;
      if (ascii) {
        encoded.push_back(static_cast<char>(cp));
      } else if (cp < 0x10000) {
        AppendBigEndian(encoded, cp, 2);
      } else {
        // Surrogate pair: U+1F600 leaves 0xF600, which becomes 0xD83D 0xDE00.
        AppendBigEndian(encoded, 0xd800 + ((cp - 0x10000) >> 10), 2);
        AppendBigEndian(encoded, 0xdc00 + ((cp - 0x10000) & 0x3ff), 2);
      }
    }
    return encoded;
  };
  const std::string written = encode(false);
  const std::string stored = encode(true);
  const size_t at = bytes.find(written);
  // "#" and U+0000 take equally many bytes in either encoding, so the list's lengths and offsets
  // stay valid.
  if (at != std::string::npos) bytes.replace(at, written.size(), stored);
  return bytes;
}

}  // namespace velmorant::testing
