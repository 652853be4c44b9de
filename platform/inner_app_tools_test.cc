/*
 * Checks that edits made through MakeInnerAppTools change the requested top-level keys of a
 * property-list file and nothing else. Each test writes a file into a temporary directory, runs
 * RemoveKey and SetString on its path, then reads the result back as raw bytes or through the
 * libplist helpers. The edits go straight to the file, so no state passes between the calls except
 * what is on disk.
 */
#include "platform/inner_app_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/plist_document.h"
#include "platform/plist_file.h"
#include "tests/support/test_support.h"

namespace velmorant::platform {
namespace {

using velmorant::testing::Exists;
using velmorant::testing::ReadFile;
using velmorant::testing::TempDir;
using velmorant::testing::WriteFile;

// Every top-level entry with its value serialised, so that values of any type compare.
std::map<std::string, std::string> Entries(const std::string& path) {
  std::map<std::string, std::string> out;
  std::optional<PlistDocument> document = LoadPlistFile(path);
  // An unreadable file gives an empty map, so the caller checks the entry count before it relies
  // on a comparison.
  if (!document) return out;
  plist_t root = static_cast<plist_t>(document->root.get());
  plist_dict_iter it = nullptr;
  // The iterator and each key are heap memory that the caller releases with free; each value still
  // belongs to the tree and must not be freed here.
  plist_dict_new_iter(root, &it);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root, it, &key, &value);
    // A null key is the only sign that the iteration has ended.
    if (!key) break;
    // The XML print carries the node type as well as its content, so the integer 7 and the string
    // "7" compare as different.
    out[key] = SerializePlist(value, false).value_or("?");
    std::free(key);
  }
  std::free(it);
  return out;
}

// Nine top-level entries covering strings, numbers, a boolean, data, a date, an array and a
// dictionary, so that an edit which loses or converts one type shows up.
PlistPtr InfoPlist() {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("org.chromium.Chromium"));
  plist_dict_set_item(root, "KSVersion", plist_new_string("120.0.2"));
  // An integer on purpose: SetString has to replace a value of another type, not just change the
  // text of an existing string.
  plist_dict_set_item(root, "CFBundleName", plist_new_uint(7));
  plist_dict_set_item(root, "LSMinimumSystemVersion", plist_new_real(12.0));
  plist_dict_set_item(root, "NSHighResolutionCapable", plist_new_bool(1));
  // The length is passed explicitly because the data begins with a NUL byte.
  plist_dict_set_item(root, "Blob", plist_new_data("\0\1\2", 3));
  plist_dict_set_item(root, "Built", plist_new_date(700000000, 0));
  plist_t types = plist_new_array();
  plist_array_append_item(types, plist_new_string("public.html"));
  plist_dict_set_item(root, "CFBundleDocumentTypes", types);
  plist_t env = plist_new_dict();
  // Same key as the top-level one, one level down: RemoveKey must not reach into nested
  // dictionaries.
  plist_dict_set_item(env, "KSVersion", plist_new_string("nested, kept"));
  plist_dict_set_item(root, "LSEnvironment", env);
  return PlistPtr(root);
}

TEST(InnerAppToolsTest, EditsKeepTheFormatAndEveryOtherKey) {
  PlistPtr original = InfoPlist();
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "XML");
    TempDir dir;
    const std::string path = dir / "Info.plist";
    WriteFile(path, *SerializePlist(static_cast<plist_t>(original.get()), binary));
    // Taken from the file as written, not from the tree in memory, so that both sides of the final
    // comparison have been through the same format.
    std::map<std::string, std::string> expected = Entries(path);
    ASSERT_EQ(expected.size(), 9u);

    auto tools = MakeInnerAppTools();
    tools->RemoveKey(path, "KSVersion");
    tools->SetString(path, "CFBundleName", "Site");
    tools->SetString(path, "CFBundleDisplayName", "サイト");

    const std::string bytes = ReadFile(path);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the file begins with that format's header.
    EXPECT_EQ(bytes.rfind(binary ? "bplist00" : "<?xml", 0), 0u);
    expected.erase("KSVersion");
    // The expected values are printed the same way as in Entries. One key goes, one is replaced
    // and one is added, so the count ends at nine again.
    PlistPtr site(plist_new_string("Site"));
    PlistPtr display(plist_new_string("サイト"));
    expected["CFBundleName"] = *SerializePlist(static_cast<plist_t>(site.get()), false);
    expected["CFBundleDisplayName"] = *SerializePlist(static_cast<plist_t>(display.get()), false);
    EXPECT_EQ(Entries(path), expected);
  }
}

TEST(InnerAppToolsTest, LeavesFilesItCannotEditAlone) {
  using namespace std::string_literals;
  // KSVersion is an array element here, not a key, so there is no dictionary to edit.
  const std::string xmlArray =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
      "<array><string>KSVersion</string></array></plist>\n";
  PlistPtr dict(plist_new_dict());
  plist_dict_set_item(static_cast<plist_t>(dict.get()), "CFBundleName",
                      plist_new_string("Site"));
  // A valid dictionary without KSVersion: removing an absent key must leave the bytes exactly as
  // they were.
  const std::string withoutKey = *SerializePlist(static_cast<plist_t>(dict.get()), false);
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"not a property list", "KSVersion = 1;"},
      {"array at the top", xmlArray},
      {"key to remove is absent", withoutKey},
      // An ASCII string object holding the byte 0xFF: libplist reads it whole
      // but would write it back cut short.
      {"binary string that is not UTF-8",
       "bplist00\xd2\x01\x02\x03\x04\x59KSVersion\x57Sparkle\x51\x31\x53\x61\xff\x62"
       "\x08\x0d\x17\x1f\x21\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00"
       "\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x25"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "Info.plist";
    WriteFile(path, c.content);
    auto tools = MakeInnerAppTools();
    tools->RemoveKey(path, "KSVersion");
    // The document without the key is an editable dictionary, so SetString would rightly change
    // it; the other cases must resist both calls.
    if (c.content != withoutKey) tools->SetString(path, "CFBundleName", "Other");
    EXPECT_EQ(ReadFile(path), c.content);
  }

  TempDir dir;
  // Setting a string in a missing file must not create that file.
  MakeInnerAppTools()->SetString(dir / "Info.plist", "CFBundleName", "Site");
  EXPECT_FALSE(Exists(dir / "Info.plist"));
}

// A file may repeat a key; readers take the last entry, so an edit must not
// leave another one behind.
TEST(InnerAppToolsTest, RepeatedKeysAreEditedEverywhere) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>CFBundleName</key><string>Chromium</string><key>KSVersion</key><string>1</string>"
      "<key>CFBundleName</key><string>APPL</string><key>KSVersion</key><string>2</string>"
      "</dict></plist>\n";
  TempDir dir;
  const std::string path = dir / "Info.plist";
  WriteFile(path, xml);
  auto tools = MakeInnerAppTools();
  tools->RemoveKey(path, "KSVersion");
  tools->SetString(path, "CFBundleName", "Site");
  // ReadPlistDictionary keeps the last of repeated entries. Replacing just the first CFBundleName
  // would read back as APPL, and removing just one KSVersion would leave that key in the map.
  const PlistDictionary expected = {{"CFBundleName", "Site"}};
  EXPECT_EQ(ReadPlistDictionary(path), expected);
}

}  // namespace
}  // namespace velmorant::platform
