/*
 * Checks how launcher.json text becomes settings, both through ParseConfig and through the single
 * lookups. Most of the lookup tests are tables: each case puts a JSON value under the key "K", and
 * the case's text is printed on failure. Together they pin down two levels of failure: a broken
 * document gives no Config, while a bad value gives only the default of its own setting.
 */
#include "bundle_config/config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bundle_config/config_json.h"

namespace velmorant {
namespace {

using nlohmann::json;

TEST(ConfigTest, EmptyObjectGivesEveryDefault) {
  std::optional<Config> c = ParseConfig("{}");
  // ASSERT rather than EXPECT, here and below: the lines that follow dereference the optional,
  // which must not be empty.
  ASSERT_TRUE(c);
  EXPECT_EQ(c->APP_NAME, "");
  EXPECT_EQ(c->PROFILE_DIR, "");
  EXPECT_TRUE(c->EXTENSION_REL_PATHS.empty());
  EXPECT_TRUE(c->SPACE_SERVICES.empty());
  // These three are on by default, so a fallback lost in ConfigFromJson shows up here.
  EXPECT_TRUE(c->IS_APP_MODE);
  EXPECT_TRUE(c->IS_CHROME_ENGINE);
  EXPECT_TRUE(c->ENABLE_REMOTE_CONTROL);
  EXPECT_FALSE(c->ENABLE_TABS || c->ENABLE_SPACE || c->ENABLE_INCOGNITO || c->CONFIRM_TO_QUIT ||
               c->HAS_EXTENSIONS || c->RESTORE_SESSION || c->NEEDS_TEST_TYPE);
  EXPECT_FALSE(c->USER_AGENT);
  EXPECT_FALSE(c->PREFS_PATCH_HOMEPAGE);
  EXPECT_EQ(c->APP_ID, "");
}

TEST(ConfigTest, UnusableDocumentsAreRejected) {
  // Some of these are valid JSON with a top level other than an object, such as "42" and "null".
  // The others fail to parse: cut short, a trailing comma, a byte that is not UTF-8, or a second
  // document after the first.
  for (const char* text : {"", "[]", "[1,2]", "\"string\"", "42", "null", "{\"a\":", "{\"a\":1,}",
                           "{\"APP_NAME\":\"\xff\"}", "{} {}"}) {
    EXPECT_FALSE(ParseConfig(text)) << text;
  }
  using namespace std::string_view_literals;
  // The sv suffix keeps the length past the NUL. As a plain C string the first text would end
  // there and be "{}", which is accepted.
  for (std::string_view text : {"{}\0"sv, "{\"APP_NAME\":\"a\"}\n\0{\"x\":"sv})
    EXPECT_FALSE(ParseConfig(text)) << text;
}

TEST(ConfigTest, DeeplyNestedDocumentDoesNotCrash) {
  // 100000 nested arrays would exhaust the stack if parsing or destroying them took a call per
  // level. The key "x" belongs to no setting, so the defaults remain.
  std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  std::optional<Config> c = ParseConfig(deep);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->IS_APP_MODE);
}

// Where a value decides, the fallback is its opposite, so a right answer cannot come from the
// fallback. The number 2 appears with both fallbacks to show that it decides nothing.
TEST(ConfigTest, BooleanRule) {
  struct Case {
    const char* value;
    bool fallback;
    bool expected;
  } cases[] = {
      {"true", false, true}, {"false", true, false}, {"1", false, true},   {"0", true, false},
      {"1.0", false, true},  {"2", false, false},    {"2", true, true},    {"-1", false, false},
      {"\"true\"", false, false}, {"\"1\"", false, false}, {"null", true, true},
      {"[]", false, false},  {"{}", true, true},
  };
  for (const Case& c : cases) {
    json j = json::parse(std::string("{\"K\":") + c.value + "}");
    EXPECT_EQ(cfgBool(j, "K", c.fallback), c.expected) << c.value << " fallback " << c.fallback;
  }
  // A missing key gives the fallback, which is false when the caller names none.
  EXPECT_TRUE(cfgBool(json::object(), "K", true));
  EXPECT_FALSE(cfgBool(json::object(), "K"));
}

// The two lookups differ only in how they say "nothing": the plain one gives an empty string, the
// optional one no value, even for a string that is present but empty.
TEST(ConfigTest, StringRules) {
  struct Case {
    const char* value;
    std::string str;
    std::optional<std::string> optional;
  } cases[] = {
      {"\"abc\"", "abc", "abc"}, {"\"\"", "", std::nullopt},  {"5", "", std::nullopt},
      {"true", "", std::nullopt}, {"null", "", std::nullopt}, {"[\"a\"]", "", std::nullopt},
      {"\"日本\"", "日本", "日本"},     {"\"/tmp/a\\u0000b\"", "", std::nullopt},
      {"\"\\u0000\"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    json j = json::parse(std::string("{\"K\":") + c.value + "}");
    EXPECT_EQ(cfgString(j, "K"), c.str) << c.value;
    EXPECT_EQ(cfgOptionalString(j, "K"), c.optional) << c.value;
  }
}

// The bare string and the object need the array check: nlohmann's iteration would yield "a" from
// the one and "b" from the other, as if they were lists.
TEST(ConfigTest, ListRules) {
  using Strings = std::vector<std::string>;
  struct Case {
    const char* value;
    Strings expected;
  } cases[] = {
      {"[\"a\",\"b\"]", {"a", "b"}}, {"[]", {}},          {"[\"a\",1,\"b\"]", {}},
      {"\"a\"", {}},                 {"{\"a\":\"b\"}", {}}, {"[null]", {}},
      {"[\"a\",\"b\\u0000c\"]", {}},
  };
  for (const Case& c : cases) {
    json j = json::parse(std::string("{\"K\":") + c.value + "}");
    EXPECT_EQ(cfgStrings(j, "K"), c.expected) << c.value;
  }
}

TEST(ConfigTest, ServiceListRule) {
  auto services = [](const char* value) {
    return cfgServices(json::parse(std::string("{\"K\":") + value + "}"), "K");
  };
  ServiceList two = services(R"([{"url":"https://a","name":"A"},{"url":"https://b"}])");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].at("url"), "https://a");
  EXPECT_EQ(two[1].at("url"), "https://b");
  // An empty object is a service without entries, not a bad one, so it still counts.
  EXPECT_EQ(services("[{}]").size(), 1u);
  // In the second case the first entry is fine by itself and is lost with the bad one beside it.
  for (const char* bad : {R"([{"url":"a","port":8080}])", R"([{"url":"a"}, "b"])",
                          R"({"url":"a"})", R"([[]])", R"([{"url":null}])",
                          R"([{"url":"https://a\u0000.example"}])"}) {
    EXPECT_TRUE(services(bad).empty()) << bad;
  }
}

// The flags checked here are given the opposite of their defaults, so a key that is not read, or
// lands elsewhere, fails. ENABLE_TABS and IS_CHROME_ENGINE use the numbers 1 and 0, and UNKNOWN
// shows that a strange key does no harm.
TEST(ConfigTest, KeysLandInTheirSettings) {
  std::optional<Config> c = ParseConfig(R"({
    "APP_NAME": "Site", "CHROME_BINARY_NAME": "Chromium", "PROFILE_DIR": "/p",
    "HOME_URL": "https://example.com", "BUNDLE_ID": "com.example.site",
    "ENABLE_TABS": 1, "ENABLE_SPACE": true, "ENABLE_INCOGNITO": true, "CONFIRM_TO_QUIT": true,
    "USER_AGENT": 5, "EXTENSION_REL_PATHS": ["Extensions/a"], "QUICK_SETUP_URLS": ["u1", "u2"],
    "SPACE_SERVICES": [{"url": "https://s"}], "IS_APP_MODE": false, "HAS_EXTENSIONS": true,
    "RESTORE_SESSION": true, "IS_CHROME_ENGINE": 0, "NEEDS_TEST_TYPE": true,
    "ENABLE_REMOTE_CONTROL": false, "BROWSER_BUNDLE_ID": "org.chromium.Chromium",
    "BROWSER_APP_PATH": "/Applications/Chromium.app", "PREFS_JSON": "{}",
    "BOOKMARKS_JSON": "{\"t\":\"__CHROME_TS__\"}", "LOCAL_STATE_JSON": "{\"a\":1}",
    "PREFS_PATCH_HOMEPAGE": "https://home", "ENABLE_BADGE": true, "UNKNOWN": [1],
    "LINKS": "browser", "URL_HANDLERS": {"mailto": "https://m/?to=%s", "web+x": "https://x/%s"}
  })");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->APP_NAME, "Site");
  EXPECT_EQ(c->CHROME_BINARY_NAME, "Chromium");
  EXPECT_EQ(c->PROFILE_DIR, "/p");
  EXPECT_EQ(c->HOME_URL, "https://example.com");
  EXPECT_TRUE(c->ENABLE_TABS && c->ENABLE_SPACE && c->ENABLE_INCOGNITO && c->CONFIRM_TO_QUIT);
  // The document gives the number 5, which is no string, so the setting stays unset while its
  // neighbours are filled.
  EXPECT_FALSE(c->USER_AGENT);
  EXPECT_EQ(c->EXTENSION_REL_PATHS, std::vector<std::string>{"Extensions/a"});
  EXPECT_EQ(c->QUICK_SETUP_URLS, (std::vector<std::string>{"u1", "u2"}));
  // at() throws when the entry is missing, which fails the test instead of reading past the end.
  EXPECT_EQ(c->SPACE_SERVICES.at(0).at("url"), "https://s");
  EXPECT_FALSE(c->IS_APP_MODE);
  EXPECT_TRUE(c->HAS_EXTENSIONS && c->RESTORE_SESSION && c->NEEDS_TEST_TYPE);
  EXPECT_FALSE(c->IS_CHROME_ENGINE);
  EXPECT_FALSE(c->ENABLE_REMOTE_CONTROL);
  EXPECT_EQ(c->BROWSER_BUNDLE_ID, "org.chromium.Chromium");
  EXPECT_EQ(c->BROWSER_APP_PATH, "/Applications/Chromium.app");
  EXPECT_EQ(c->PREFS_JSON, "{}");
  // The value is a string that itself holds JSON; it comes through as text, with the marker in it
  // untouched.
  EXPECT_EQ(c->BOOKMARKS_JSON, "{\"t\":\"__CHROME_TS__\"}");
  EXPECT_EQ(c->LOCAL_STATE_JSON, "{\"a\":1}");
  EXPECT_EQ(c->PREFS_PATCH_HOMEPAGE, "https://home");
  // No such key is in the document: it comes from BUNDLE_ID, "com.example.site".
  EXPECT_EQ(c->APP_ID, "site");
  EXPECT_EQ(c->LINKS, "browser");
  EXPECT_EQ(c->URL_HANDLERS,
            (StringMap{{"mailto", "https://m/?to=%s"}, {"web+x", "https://x/%s"}}));
}

// The document itself must still be accepted; only this setting falls back to the empty map. In
// the third case the usable "mailto" entry goes with the null one.
TEST(ConfigTest, UrlHandlersOfAnotherShapeAreNone) {
  for (const char* handlers : {R"(["mailto"])", R"({"mailto": 1})", R"({"mailto": "a", "tel": null})",
                               R"("mailto=x")", R"({"mailto": "a\u0000b"})"}) {
    const std::optional<Config> c = ParseConfig(std::string(R"({"URL_HANDLERS": )") + handlers + "}");
    ASSERT_TRUE(c) << handlers;
    EXPECT_TRUE(c->URL_HANDLERS.empty()) << handlers;
  }
}

// "ends.with." gives the empty piece after its last dot, not "with", and a name without a dot is
// its own last piece.
TEST(ConfigTest, AppIdIsTheLastDotSeparatedPiece) {
  struct Case {
    const char* bundleId;
    const char* appId;
  } cases[] = {{"com.example.site", "site"}, {"nodots", "nodots"}, {"ends.with.", ""},
               {"", ""},                     {".lead", "lead"}};
  for (const Case& c : cases) EXPECT_EQ(AppIdFromBundleId(c.bundleId), c.appId) << c.bundleId;
}

}  // namespace
}  // namespace velmorant
