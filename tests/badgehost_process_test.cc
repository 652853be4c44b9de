// badgehost as the browser runs it: a link in a bundle's Resources, beside
// launcher.json, fed length-prefixed messages on standard input.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velmorant::testing {
namespace {

namespace fs = std::filesystem;

std::string Framed(const std::string& body) {
  const uint32_t length = static_cast<uint32_t>(body.size());
  return std::string(reinterpret_cast<const char*>(&length), sizeof length) + body;
}

std::string TitleMessage(const std::string& title) {
  return Framed(R"({"title":")" + title + R"("})");
}

class BadgeHostTest : public ::testing::Test {
 protected:
  // A bundle's Resources with the host linked in; `config` is its launcher.json.
  std::string Host(const std::string& config) {
    const std::string resources = tmp_ / "X.app/Contents/Resources";
    fs::create_directories(resources);
    fs::create_directories(home_);
    WriteFile(resources + "/launcher.json", config);
    if (!Exists(resources + "/badgehost")) fs::create_symlink(BinPath("badgehost"), resources + "/badgehost");
    return resources + "/badgehost";
  }

  RunResult Feed(const std::string& host, const std::string& input) {
    RunOptions o;
    o.env = {{"HOME", home_}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    o.stdinText = input;
    return velmorant::testing::Run({host, "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, o);
  }

  // Whether anything was stored for the app.
  bool Stored() const { return Exists(home_ + "/Library/Preferences/com.example.mail.plist"); }

  TempDir tmp_;
  const std::string home_ = tmp_ / "home";
};

constexpr char kBadgeConfig[] = R"({"BUNDLE_ID": "com.example.mail", "ENABLE_BADGE": true})";

TEST_F(BadgeHostTest, AnswersEachTitleAndEndsWithItsInput) {
  RunResult r = Feed(Host(kBadgeConfig), TitleMessage("(3) Inbox") + TitleMessage("Inbox"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, Framed("{}") + Framed("{}"));
  EXPECT_TRUE(Stored());
}

TEST_F(BadgeHostTest, RefusesWhatIsNotATitleMessage) {
  const std::string host = Host(kBadgeConfig);
  struct Case {
    std::string name;
    std::string input;
  } cases[] = {
      {"count instead of title", Framed(R"({"count":3})")},
      {"not JSON", Framed("(3) Inbox")},
      {"empty body", Framed("")},
      {"over the limit", std::string("\xff\xff\x00\x00", 4) + std::string(70000, ' ')},
      {"cut short", std::string("\x20\x00\x00\x00", 4) + R"({"title":)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Feed(host, c.input);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Stored());
  }
  // A bad message after a good one ends the host; the good one was published.
  RunResult r = Feed(host, TitleMessage("(2) Chat") + Framed("[]"));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, Framed("{}"));
  EXPECT_TRUE(Stored());
}

TEST_F(BadgeHostTest, DoesNothingForAppsWithoutBadges) {
  for (const std::string config :
       {R"({"BUNDLE_ID": "com.example.mail"})", R"({"BUNDLE_ID": "com.example.mail", "ENABLE_BADGE": false})",
        R"({"BUNDLE_ID": "com.example.mail", "ENABLE_BADGE": "true"})", R"({"ENABLE_BADGE": true})", "[]"}) {
    SCOPED_TRACE(config);
    RunResult r = Feed(Host(config), TitleMessage("(3) Inbox"));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Stored());
  }
}

}  // namespace
}  // namespace velmorant::testing
