#include "platform/pref_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace velmorant::platform {
namespace {

using velmorant::testing::TempDir;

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
    ASSERT_TRUE(writer.Synchronize());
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
  ASSERT_TRUE(prefs.Synchronize());
  EXPECT_EQ(prefs.CopyValue("badgeCount"), std::nullopt);

  velmorant::testing::WriteFile(prefs.path(), "not a property list");
  EXPECT_EQ(prefs.CopyValue("other"), std::nullopt);
  // A writer replaces what nobody can read.
  prefs.SetValue("badgeCount", int64_t{4});
  ASSERT_TRUE(prefs.Synchronize());
  EXPECT_EQ(prefs.CopyValue("badgeCount"), PrefValue(int64_t{4}));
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
        AppPreferences prefs("com.example.site", home.path());
        prefs.SetValue("key" + std::to_string(w) + "." + std::to_string(k), int64_t{k});
        EXPECT_TRUE(prefs.Synchronize());
      }
    });
  }
  for (std::thread& t : writers) t.join();
  AppPreferences reader("com.example.site", home.path());
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeysEach; ++k)
      EXPECT_EQ(reader.CopyValue("key" + std::to_string(w) + "." + std::to_string(k)),
                PrefValue(int64_t{k}))
          << "writer " << w << " key " << k;
}

TEST(AppPreferencesTest, DomainsThatCannotNameAFileHaveNoFile) {
  const std::vector<std::string> domains = {
      "", ".", "..", "a/b", "../escape", "/tmp/abs", std::string("a\0b", 3), std::string("\0", 1)};
  for (const std::string& domain : domains) {
    SCOPED_TRACE(::testing::PrintToString(domain));
    TempDir home;
    std::filesystem::create_directories(home / "Library/Preferences/a");
    // A file a path made of the domain could reach must not be read either.
    velmorant::testing::WriteFile(home / "Library/escape.plist", "");
    EXPECT_FALSE(IsSafePreferenceDomain(domain));
    AppPreferences prefs(domain, home.path());
    EXPECT_EQ(prefs.path(), "");
    prefs.SetValue("badgeCount", int64_t{5});
    EXPECT_FALSE(prefs.Synchronize());
    EXPECT_EQ(prefs.CopyValue("badgeCount"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(home / "Library/Preferences/a"));
    EXPECT_EQ(velmorant::testing::ReadFile(home / "Library/escape.plist"), "");
  }
  for (std::string domain : {"com.example.site", ".hidden", "...", "a b", "a..b"})
    EXPECT_TRUE(IsSafePreferenceDomain(domain)) << domain;
}

}  // namespace
}  // namespace velmorant::platform
