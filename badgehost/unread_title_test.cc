#include "badgehost/unread_title.h"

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

TEST(TitleOfMessage, TakesOnlyAnObjectWithOneStringTitle) {
  struct Case {
    std::string body;
    std::optional<std::string> title;
  } cases[] = {
      {R"({"title":"(3) Inbox"})", "(3) Inbox"},
      {R"({"title":""})", ""},
      {R"( {"title" : "\u00e9"} )", "\xc3\xa9"},
      {R"({"title":3})", std::nullopt},
      {R"({"title":null})", std::nullopt},
      {R"({"title":"a","count":3})", std::nullopt},
      {R"({"count":3})", std::nullopt},
      {R"(["title"])", std::nullopt},
      {R"("title")", std::nullopt},
      {R"({"title":"a")", std::nullopt},
      {"", std::nullopt},
      {"{\"title\":\"\xff\"}", std::nullopt},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(TitleOfMessage(c.body), c.title) << c.body;
}

TEST(TitleOfMessage, RefusesBodiesAboveTheLimit) {
  const std::string fits = R"({"title":")" + std::string(kMaxMessageBytes - 12, 'a') + R"("})";
  ASSERT_EQ(fits.size(), kMaxMessageBytes);
  EXPECT_TRUE(TitleOfMessage(fits));
  const std::string over = R"({"title":")" + std::string(kMaxMessageBytes - 11, 'a') + R"("})";
  EXPECT_FALSE(TitleOfMessage(over));
}

}  // namespace
}  // namespace velmorant::badgehost
