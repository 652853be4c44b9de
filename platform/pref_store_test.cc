/*
 * Runs AppPreferences against a temporary home directory in each test, so the user's real
 * preferences are not touched. The usual path is SetValue, then Synchronize to merge the recorded
 * values into the file, then CopyValue on a second object, which has nothing recorded and so must
 * read the file. Other tests write the file by hand first, to see what is read from it, what a
 * rewrite keeps and what it refuses to replace.
 */
#include "platform/pref_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/plist_fixtures.h"
#include "tests/support/test_support.h"

namespace velmorant::platform {
namespace {

using velmorant::testing::TempDir;

// Variants are equal only when they hold the same alternative, so an int64_t read back as uint64_t
// would fail. The two integer maxima lie on either side of the border: 2^63 - 1 is still signed,
// 2^64 - 1 needs libplist's wide form.
TEST(AppPreferencesTest, ValuesSurviveTheFileInTheirOwnTypes) {
  const std::vector<PrefValue> values = {
      PrefValue(int64_t{3}),
      PrefValue(int64_t{-2}),
      PrefValue(std::numeric_limits<int64_t>::max()),
      PrefValue(std::numeric_limits<int64_t>::min()),
      PrefValue(std::numeric_limits<uint64_t>::max()),
      PrefValue(2.9),
      PrefValue(true),
      PrefValue(std::string("5")),
  };
  for (const PrefValue& value : values) {
    SCOPED_TRACE(value.index());
    TempDir home;
    AppPreferences writer("com.example.site", home.path());
    writer.SetValue("badgeCount", value);
    ASSERT_EQ(writer.Synchronize(), platform::SyncResult::kStored);
    EXPECT_EQ(AppPreferences("com.example.site", home.path()).CopyValue("badgeCount"), value);
    EXPECT_EQ(velmorant::testing::ReadFile(home / "Library/Preferences/com.example.site.plist")
                  .substr(0, 8),
              "bplist00");
  }
}

TEST(AppPreferencesTest, NothingForAMissingKeyOrDomainOrAnUnreadableFile) {
  TempDir home;
  EXPECT_EQ(AppPreferences("com.example.none", home.path()).CopyValue("badgeCount"), std::nullopt);

  AppPreferences prefs("com.example.site", home.path());
  prefs.SetValue("other", int64_t{1});
  ASSERT_EQ(prefs.Synchronize(), platform::SyncResult::kStored);
  EXPECT_EQ(prefs.CopyValue("badgeCount"), std::nullopt);

  // The value was stored, but CopyValue keeps no copy of the file: it reads it again and now finds
  // no dictionary.
  velmorant::testing::WriteFile(prefs.path(), "not a property list");
  EXPECT_EQ(prefs.CopyValue("other"), std::nullopt);
}

// A rewrite never leaves less in the file than it found: a file it cannot
// read whole stays as it is, and every other value keeps its bytes.
TEST(AppPreferencesTest, ARewriteKeepsEverythingOrLeavesTheFileAlone) {
  using velmorant::testing::PlistWithString;
  std::string cutShort = PlistWithString("other", "kept", true);
  // Losing the last 8 bytes shifts the trailer, which is read from the end, while the magic still
  // marks the file as binary.
  cutShort.resize(cutShort.size() - 8);
  // Refused are files that do not load as a dictionary and those libplist would shorten. The
  // UTF-16 string is kept, NUL included: 3 + 1 + 3 + 3 = 10 bytes of UTF-8. An empty file is
  // treated like a missing one and starts a new dictionary.
  struct Case {
    const char* name;
    std::string bytes;
    SyncResult result;
    std::optional<PrefValue> other;  // what "other" holds afterwards
  } cases[] = {
      {"cut short", cutShort, SyncResult::kFileLeftUnreadable, std::nullopt},
      {"not a property list", "not a property list", SyncResult::kFileLeftUnreadable,
       std::nullopt},
      {"array at the top", "<plist><array><string>a</string></array></plist>",
       SyncResult::kFileLeftUnreadable, std::nullopt},
      {"100,000 levels deep", velmorant::testing::NestedBinaryPlist(100000),
       SyncResult::kFileLeftUnreadable, std::nullopt},
      {"ASCII string libplist would cut at its NUL", PlistWithString("other", "a#b", true),
       SyncResult::kFileLeftUnreadable, std::nullopt},
      {"UTF-16 string with NUL", PlistWithString("other", "サ#イト", true), SyncResult::kStored,
       PrefValue(std::string("サ\0イト", 10))},
      {"XML", PlistWithString("other", "kept", false), SyncResult::kStored,
       PrefValue(std::string("kept"))},
      {"empty, as a crash may leave it", "", SyncResult::kStored, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    AppPreferences prefs("com.example.site", home.path());
    velmorant::testing::WriteFile(prefs.path(), c.bytes);
    prefs.SetValue("badgeCount", int64_t{4});
    EXPECT_EQ(prefs.Synchronize(), c.result);
    // A new object has no recorded values, so its lookups go to the file; prefs would still answer
    // from its own record after a failed Synchronize().
    AppPreferences reader("com.example.site", home.path());
    if (c.result == SyncResult::kStored) {
      EXPECT_EQ(reader.CopyValue("badgeCount"), PrefValue(int64_t{4}));
      EXPECT_EQ(reader.CopyValue("other"), c.other);
    } else {
      EXPECT_EQ(velmorant::testing::ReadFile(prefs.path()), c.bytes);
    }
  }
}

TEST(AppPreferencesTest, ReadsXmlFilesToo) {
  TempDir home;
  velmorant::testing::WriteFile(
      home / "Library/Preferences/com.example.site.plist",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>badgeCount</key>"
      "<real>0.5</real></dict></plist>");
  EXPECT_EQ(AppPreferences("com.example.site", home.path()).CopyValue("badgeCount"),
            PrefValue(0.5));
}

TEST(AppPreferencesTest, ARecordedValueIsSeenBeforeItIsSynchronised) {
  TempDir home;
  AppPreferences prefs("com.example.site", home.path());
  prefs.SetValue("badgeCount", int64_t{8});
  EXPECT_EQ(prefs.CopyValue("badgeCount"), PrefValue(int64_t{8}));
  // SetValue touches no file; the first Synchronize() would create it.
  EXPECT_FALSE(std::filesystem::exists(prefs.path()));
}

// Each writer stores its own keys at the same time as the others: a
// read-modify-write without the lock would drop some of them.
TEST(AppPreferencesTest, ConcurrentWritersLoseNothing) {
  TempDir home;
  constexpr int kWriters = 6;
  constexpr int kKeysEach = 15;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&home, w] {
      for (int k = 0; k < kKeysEach; ++k) {
        // A new object per key makes each store a full cycle of lock, read, merge and replace, 6 *
        // 15 = 90 of them on one file.
        AppPreferences prefs("com.example.site", home.path());
        prefs.SetValue("key" + std::to_string(w) + "." + std::to_string(k), int64_t{k});
        EXPECT_EQ(prefs.Synchronize(), platform::SyncResult::kStored);
      }
    });
  }
  // Joined before the reader looks for the keys, and before home, which the threads hold by
  // reference, goes out of scope.
  for (std::thread& t : writers) t.join();
  AppPreferences reader("com.example.site", home.path());
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeysEach; ++k)
      EXPECT_EQ(reader.CopyValue("key" + std::to_string(w) + "." + std::to_string(k)),
                PrefValue(int64_t{k}))
          << "writer " << w << " key " << k;
}

TEST(AppPreferencesTest, DomainsThatCannotNameAFileHaveNoFile) {
  // The explicit lengths keep the NUL in the last two names, where a C string would end.
  const std::vector<std::string> domains = {
      "", ".", "..", "a/b", "../escape", "/tmp/abs", std::string("a\0b", 3), std::string("\0", 1)};
  for (const std::string& domain : domains) {
    SCOPED_TRACE(::testing::PrintToString(domain));
    TempDir home;
    // With this directory present, "a/b" would lead to a writable path if the domain were
    // accepted.
    std::filesystem::create_directories(home / "Library/Preferences/a");
    // A file a path made of the domain could reach must not be read either.
    velmorant::testing::WriteFile(home / "Library/escape.plist", "");
    EXPECT_FALSE(IsSafePreferenceDomain(domain));
    AppPreferences prefs(domain, home.path());
    EXPECT_EQ(prefs.path(), "");
    prefs.SetValue("badgeCount", int64_t{5});
    EXPECT_EQ(prefs.Synchronize(), platform::SyncResult::kNotStored);
    // SetValue dropped the value, so there is no recorded one to find either.
    EXPECT_EQ(prefs.CopyValue("badgeCount"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(home / "Library/Preferences/a"));
    EXPECT_EQ(velmorant::testing::ReadFile(home / "Library/escape.plist"), "");
  }
  // Dots are refused only when "." or ".." is the whole name; within a longer one they cannot
  // leave the directory.
  for (std::string domain : {"com.example.site", ".hidden", "...", "a b", "a..b"})
    EXPECT_TRUE(IsSafePreferenceDomain(domain)) << domain;
}

}  // namespace
}  // namespace velmorant::platform
