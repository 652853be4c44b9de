/*
 * Checks how property-list files map to a PlistDictionary, and which files give no dictionary at
 * all. Each case is written to a temporary directory and read back by path.
 */
#include "platform/plist_file.h"

#include <gtest/gtest.h>

#include "platform/plist_document.h"
#include "tests/support/test_support.h"

namespace velmorant::platform {
namespace {

using velmorant::testing::TempDir;
using velmorant::testing::WriteFile;

TEST(PlistFileTest, TopLevelKeysWithTheirStrings) {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "CFBundleName", plist_new_string("サイト"));
  plist_dict_set_item(root, "CFBundleVersion", plist_new_uint(120));
  plist_t nested = plist_new_dict();
  plist_dict_set_item(nested, "inner", plist_new_string("x"));
  plist_dict_set_item(root, "LSEnvironment", nested);
  plist_dict_set_item(root, "Empty", plist_new_string(""));
  // Values that are not strings keep their key but carry no text, while an empty string stays an
  // empty text. The nested key "inner" must not appear.
  const PlistDictionary expected = {
      {"CFBundleName", "サイト"},
      {"CFBundleVersion", std::nullopt},
      {"LSEnvironment", std::nullopt},
      {"Empty", ""},
  };
  TempDir dir;
  // Both formats are written from the same tree and must read back the same.
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "XML");
    WriteFile(dir / "Info.plist", *SerializePlist(root, binary));
    EXPECT_EQ(ReadPlistDictionary(dir / "Info.plist"), expected);
  }
  // The root is a raw pointer and owns the nodes set into it, so this one call releases them all.
  plist_free(root);
}

TEST(PlistFileTest, NoDictionary) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
  } cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"not a property list", "CFBundleName = Site;"},
      {"truncated binary", "bplist00\xd1\x01\x02"},
      {"array at the top",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
       "<array><string>a</string></array></plist>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The content is passed as a C string, so a case in this table cannot hold a NUL byte.
    if (c.content) WriteFile(dir / "Info.plist", c.content);
    // The result must be nothing, which is different from an empty dictionary.
    EXPECT_EQ(ReadPlistDictionary(dir / "Info.plist"), std::nullopt);
  }
}

// libplist aborts when asked for the text of a key that holds U+0000, which a
// binary list can store (here as UTF-16); such a file is not read.
TEST(PlistFileTest, KeyHoldingNulIsNotRead) {
  using namespace std::string_literals;
  TempDir dir;
  // The s suffix keeps the whole literal; as a C string it would end at the first NUL byte.
  WriteFile(dir / "Info.plist",
            "bplist00\xd2\x01\x02\x03\x04\x59KSVersion\x62\x00\xe9\x00\x00\x51\x31\x51\x78"
            "\x08\x0d\x17\x1c\x1e\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00"
            "\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x20"s);
  EXPECT_EQ(ReadPlistDictionary(dir / "Info.plist"), std::nullopt);
}

}  // namespace
}  // namespace velmorant::platform
