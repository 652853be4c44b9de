/*
 * Runs PageToOpen over a table of arguments and OriginForLog over single addresses, comparing
 * whole strings. The table shares one Config whose handlers include two that cannot give a page.
 * An expected nullopt means that the argument is refused.
 */
#include "launcher/open_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmorant {
namespace {

TEST(PageToOpen, WebAddressesAsTheyAreAndHandledSchemesThroughTheirTemplate) {
  Config c;
  // The two slots of "mailto" show that just the first %s is filled: the second stays in the
  // expected page. "broken" has no slot and "local" is no web address, so both give nothing
  // although their schemes are found.
  c.URL_HANDLERS = {{"mailto", "https://mail.example/compose?to=%s&from=%s"},
                    {"web+chat", "https://chat.example/open/%s"},
                    {"broken", "https://chat.example/no-slot"},
                    {"local", "file:///etc/%s"}};
  // Lower-casing serves the lookup alone: MAILTO finds the "mailto" template but is encoded as
  // typed. The % of %20 is itself encoded, which gives %2520.
  struct Case {
    std::string argument;
    std::optional<std::string> page;
  } cases[] = {
      {"https://mail.example/inbox?id=1#m", "https://mail.example/inbox?id=1#m"},
      {"HTTP://news.example/", "HTTP://news.example/"},
      {"https://b\xc3\xbc" "cher.example/", "https://b\xc3\xbc" "cher.example/"},
      {"mailto:someone@example.org?subject=Hi there", std::nullopt},  // a space
      {"mailto:someone@example.org?subject=Hi%20there",
       "https://mail.example/compose?to=mailto%3Asomeone%40example.org%3Fsubject%3DHi%2520there&from=%s"},
      {"MAILTO:j\xc3\xb6rg@example.org", "https://mail.example/compose?to=MAILTO%3Aj%C3%B6rg%40example.org&from=%s"},
      {"web+chat:room/1", "https://chat.example/open/web%2Bchat%3Aroom%2F1"},
      {"broken:x", std::nullopt},
      {"local:passwd", std::nullopt},
      {"tel:+123", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"https:", std::nullopt},
      {"https:///path", std::nullopt},
      {"https:news.example", std::nullopt},
      {"news.example", std::nullopt},
      {"https://news.example/\n--new-window", std::nullopt},
      {"https://news.example/\x7f", std::nullopt},
      {"", std::nullopt},
      {"https://news.example/" + std::string(kMaxOpenArgument, 'a'), std::nullopt},
  };
  for (const Case& c2 : cases) EXPECT_EQ(PageToOpen(c, c2.argument), c2.page) << c2.argument;
}

TEST(OriginForLog, ShowsNoPathQueryOrCredentials) {
  EXPECT_EQ(OriginForLog("https://mail.example:8443/login?token=secret#x"), "https://mail.example:8443");
  EXPECT_EQ(OriginForLog("https://user:pw@mail.example/x"), "https://mail.example");
  // The origin ends at the first "/", "?" or "#" after "//", so a query is cut even without a
  // path.
  EXPECT_EQ(OriginForLog("https://mail.example?token=secret"), "https://mail.example");
  EXPECT_EQ(OriginForLog("https://mail.example"), "https://mail.example");
}

}  // namespace
}  // namespace velmorant
