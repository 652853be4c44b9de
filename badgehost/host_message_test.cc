#include "badgehost/host_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmorant::badgehost {
namespace {

TEST(UnreadCount, ReadsOnlyTheLeadingParenthesisedCount) {
  struct Case {
    std::string title;
    std::optional<int64_t> count;
  } cases[] = {
      {"(3) Inbox", 3},
      {"(0) Inbox", 0},
      {"(007) Inbox", 7},
      {"(12)", 12},
      {"(999999999) Chat", 999999999},
      {"(1000000000) Chat", std::nullopt},  // ten digits
      {"Inbox", std::nullopt},
      {"", std::nullopt},
      {"()", std::nullopt},
      {"() Inbox", std::nullopt},
      {"(3)Inbox", std::nullopt},
      {" (3) Inbox", std::nullopt},
      {"(-3) Inbox", std::nullopt},
      {"(+3) Inbox", std::nullopt},
      {"(3 Inbox", std::nullopt},
      {"(1,234) Inbox", std::nullopt},
      {"(3.5) Inbox", std::nullopt},
      {"(\xd9\xa3) Inbox", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {"Inbox (3)", std::nullopt},
      {"(3) (4) Inbox", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(UnreadCount(c.title), c.count) << c.title;
}

TEST(ParseMessage, TakesOnlyAnObjectWithOneStringTitleOrAddress) {
  using Kind = HostMessage::Kind;
  struct Case {
    std::string body;
    std::optional<Kind> kind;
    std::string text;
  } cases[] = {
      {R"({"title":"(3) Inbox"})", Kind::kTitle, "(3) Inbox"},
      {R"({"title":""})", Kind::kTitle, ""},
      {R"( {"title" : "\u00e9"} )", Kind::kTitle, "\xc3\xa9"},
      {R"({"open":"https://news.example/a?b=c"})", Kind::kOpen, "https://news.example/a?b=c"},
      {R"({"title":3})", std::nullopt, ""},
      {R"({"title":null})", std::nullopt, ""},
      {R"({"open":["https://news.example/"]})", std::nullopt, ""},
      {R"({"title":"a","count":3})", std::nullopt, ""},
      {R"({"title":"a","open":"https://news.example/"})", std::nullopt, ""},
      {R"({"count":3})", std::nullopt, ""},
      {R"({"Open":"https://news.example/"})", std::nullopt, ""},
      {R"(["title"])", std::nullopt, ""},
      {R"("title")", std::nullopt, ""},
      {R"({"title":"a")", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"{\"title\":\"\xff\"}", std::nullopt, ""},  // not UTF-8
  };
  for (const auto& c : cases) {
    const std::optional<HostMessage> message = ParseMessage(c.body);
    ASSERT_EQ(message.has_value(), c.kind.has_value()) << c.body;
    if (!message) continue;
    EXPECT_EQ(message->kind, *c.kind) << c.body;
    EXPECT_EQ(message->text, c.text) << c.body;
  }
}

TEST(ParseMessage, RefusesBodiesAboveTheLimit) {
  const std::string fits = R"({"title":")" + std::string(kMaxMessageBytes - 12, 'a') + R"("})";
  ASSERT_EQ(fits.size(), kMaxMessageBytes);
  EXPECT_TRUE(ParseMessage(fits));
  const std::string over = R"({"title":")" + std::string(kMaxMessageBytes - 11, 'a') + R"("})";
  EXPECT_FALSE(ParseMessage(over));
}

TEST(IsOpenableUrl, OnlyWebAddressesWithAHostInPrintableAscii) {
  struct Case {
    std::string url;
    bool openable;
  } cases[] = {
      {"https://news.example/story?id=1#top", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://News.Example/", true},
      {"https://[::1]/", true},
      {"https://news.example", true},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"http://?q", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.org", false},
      {"--help", false},
      {"-https://news.example/", false},
      {"https://news.example/a b", false},
      {"https://news.example/\n--new-window", false},
      {"https://news.example/\t", false},
      {std::string("https://news.example/\0x", 23), false},
      {"https://news.example/\x7f", false},
      {"https://b\xc3\xbc" "cher.example/", false},  // browsers send it as punycode
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOpenableUrl(c.url), c.openable) << c.url;
  const std::string prefix = "https://news.example/";
  EXPECT_TRUE(IsOpenableUrl(prefix + std::string(kMaxUrlBytes - prefix.size(), 'a')));
  EXPECT_FALSE(IsOpenableUrl(prefix + std::string(kMaxUrlBytes - prefix.size() + 1, 'a')));
}

}  // namespace
}  // namespace velmorant::badgehost
