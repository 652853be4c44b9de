/*
 * Feeds generated and hand-built bytes to CheckPlistShape and compares the outcome with what
 * ParsePlistDocument, DocumentBytes and the file readers do with the same bytes. Limits are tested
 * in pairs, one input that just fits and one that is a level too deep, so that an error of one
 * shows up. Inputs of 100,000 levels check that a document far beyond the limit is refused as
 * well.
 */
#include "platform/plist_shape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/plist_document.h"
#include "platform/plist_file.h"
#include "tests/support/big_endian.h"
#include "tests/support/plist_fixtures.h"
#include "tests/support/test_support.h"

namespace velmorant::platform {
namespace {

using velmorant::testing::NestedBinaryPlist;
using velmorant::testing::NestedXmlPlist;
using velmorant::testing::TempDir;
using velmorant::testing::AppendBigEndian;
using velmorant::testing::PlistWithString;
using velmorant::testing::WriteFile;

TEST(PlistShapeTest, NestingIsBoundedBeforeLibplistParses) {
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  } cases[] = {
      // The top object is one level, as is the <plist> element around XML.
      {"binary at the limit", NestedBinaryPlist(kMaxPlistDepth), true},
      {"binary one deeper", NestedBinaryPlist(kMaxPlistDepth + 1), false},
      {"binary 100,000 deep", NestedBinaryPlist(100000), false},
      {"XML at the limit", NestedXmlPlist(kMaxPlistDepth - 1), true},
      {"XML one deeper", NestedXmlPlist(kMaxPlistDepth), false},
      {"XML 100,000 deep", NestedXmlPlist(100000), false},
      {"binary cycle", NestedBinaryPlist(3, 0), false},
      {"binary reference out of range", NestedBinaryPlist(3, 7), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckPlistShape(c.bytes).has_value(), c.accepted);
    // The parser must refuse the same inputs, which shows that it applies the same default limit.
    EXPECT_EQ(ParsePlistDocument(c.bytes).has_value(), c.accepted);
  }
}

TEST(PlistShapeTest, XmlNestingCountsElementsOnly) {
  const std::string bytes =
      "<?xml version=\"1.0\"?><!DOCTYPE plist><plist><!-- <a><b><c> --><dict>"
      "<key>a</key><string><![CDATA[<array><array>]]></string><key>b</key><array/>"
      "<key>c</key><string x=\"/>\"></string></dict></plist>";
  // The deepest path is plist, dict, string: 3 levels. The three tags in the comment or the two in
  // the CDATA section would exceed that if they counted.
  EXPECT_TRUE(CheckPlistShape(bytes, 3));
  EXPECT_FALSE(CheckPlistShape(bytes, 2));
}

// A shared subtree reached again from deeper down counts at that depth.
TEST(PlistShapeTest, SharedObjectsCountWhereverTheyAreReached) {
  EXPECT_TRUE(CheckPlistShape(NestedBinaryPlist(10), 10));
  EXPECT_FALSE(CheckPlistShape(NestedBinaryPlist(11), 10));
  // Top array [deep chain of 9, the chain's third object]: fine; the third
  // object reached again lies at depth 2 + 7.
  std::string bytes = "bplist00";
  std::vector<uint64_t> offsets;
  offsets.push_back(bytes.size());
  // Marker a2 is an array of two, followed by one-byte references to objects 1 and 3.
  bytes += "\xa2";
  AppendBigEndian(bytes, 1, 1);
  AppendBigEndian(bytes, 3, 1);
  for (int i = 1; i <= 9; ++i) {
    offsets.push_back(bytes.size());
    if (i == 9) {
      bytes += "\xa0";
    } else {
      bytes += "\xa1";
      AppendBigEndian(bytes, i + 1, 1);
    }
  }
  // The objects take 3 + 8 * 2 + 1 = 20 bytes after the 8 of the magic, so the table starts at 28
  // and one byte per offset is enough.
  const uint64_t table = bytes.size();
  for (uint64_t offset : offsets) AppendBigEndian(bytes, offset, 1);
  // The 32-byte trailer: six filler bytes, the two sizes of 1, then object count 10, top object 0
  // and the table's position.
  bytes.append(6, '\0');
  bytes.push_back(1);
  bytes.push_back(1);
  AppendBigEndian(bytes, offsets.size(), 8);
  AppendBigEndian(bytes, 0, 8);
  AppendBigEndian(bytes, table, 8);
  // The chain fills levels 2 to 10, so 9 is too few. Object 3 has height 7 and is met again with
  // the top alone on the path, so it reaches 1 + 7 = 8.
  EXPECT_TRUE(CheckPlistShape(bytes, 10));
  EXPECT_FALSE(CheckPlistShape(bytes, 9));
}

TEST(PlistShapeTest, DeepFilesAreNotPropertyListsToTheReaders) {
  TempDir dir;
  for (const std::string& bytes : {NestedBinaryPlist(100000), NestedXmlPlist(100000)}) {
    WriteFile(dir / "Info.plist", bytes);
    EXPECT_EQ(ReadPlistDictionary(dir / "Info.plist"), std::nullopt);
    EXPECT_EQ(LoadPlistFile(dir / "Info.plist").has_value(), false);
  }
}

// libplist's binary reader stops an ASCII string at its first NUL byte (a
// UTF-16 one it keeps whole), so such a file must never be rewritten.
TEST(PlistShapeTest, StringsLibplistWouldCutAreFlagged) {
  // A # in the PlistWithString inputs ends up as a NUL in the stored string, and the last argument
  // selects the binary form.
  struct Case {
    const char* name;
    std::string bytes;
    bool flagged;
  } cases[] = {
      {"binary ASCII with NUL", PlistWithString("k", "ab#cd", true), true},
      {"binary ASCII", PlistWithString("k", "abcd", true), false},
      {"binary UTF-16 with NUL", PlistWithString("k", "サ#イト", true), false},
      {"XML reference to U+0000",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>ab&#0;cd</string></dict></plist>", true},
      {"XML hex reference to U+0000",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>ab&#x00;cd</string></dict></plist>", true},
      {"XML other references", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>&#10;&#x30;</string></dict></plist>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PlistShape> shape = CheckPlistShape(c.bytes);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->stringWithNul, c.flagged);
    // libplist refuses a reference to U+0000 in XML outright.
    std::optional<PlistDocument> document = ParsePlistDocument(c.bytes);
    // Without a document there is nothing to write back, which is accepted for flagged XML and for
    // no other case.
    if (!document && !shape->binary && c.flagged) continue;
    ASSERT_TRUE(document);
    // A flagged document must not turn into bytes again, an unflagged one must.
    EXPECT_EQ(DocumentBytes(*document).has_value(), !c.flagged);
  }
}

}  // namespace
}  // namespace velmorant::platform
