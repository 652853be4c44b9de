/*
 * Checks the edits of Preferences and Local State on two levels: as text to text, and on real
 * files in a temporary directory. The text tests parse the result and compare values, or compare
 * bytes where layout and order matter. The file tests also watch the inode, which tells a file
 * left alone from one replaced by equal content. Screens come from FakeScreens, which counts its
 * queries, except in the last test, which asks a virtual X display.
 */
#include "launcher/prefs_patch.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using Json = nlohmann::ordered_json;
using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A laptop screen with a 70-point dock below and a 25-point menu bar above.
const platform::Screen kLaptop{{0, 0, 1440, 900}, {0, 70, 1440, 805}};

// Screens that count how often they are asked for.
struct FakeScreens {
  // The callback below holds a pointer to this object, so a FakeScreens must stay where it was
  // made: a copy's callback would go on counting in the first one.
  int queries = 0;
  LazyScreens lazy{[this] {
    ++queries;
    return std::vector<platform::Screen>{kLaptop};
  }};
};

std::string Patch(const std::string& text, const Config& config = {}) {
  FakeScreens screens;
  return PatchPreferencesText(text, config, screens.lazy).value_or("<unchanged>");
}

Config WithHomepage(const char* url) {
  Config c;
  c.PREFS_PATCH_HOMEPAGE = url;
  return c;
}

// The ordered Json type compares the order of keys too, so this also fixes the order in which
// missing sections are added.
TEST(PrefsPatchTest, EmptyObjectGetsExactlyThePatchedEntries) {
  EXPECT_EQ(Json::parse(Patch("{}")), Json::parse(R"({
    "browser": {"has_seen_welcome_page": true, "check_default_browser": false},
    "bookmark_bar": {"show_on_all_tabs": true},
    "profile": {"exit_type": "Normal", "exited_cleanly": true, "cookie_controls_mode": 0},
    "signin": {"allowed": true, "allowed_on_next_startup": true}
  })"));
}

// A section that holds a string, array, null, number or boolean cannot take entries, so it gives
// way to a new object. The sizes show that nothing but the patched entries is in it.
TEST(PrefsPatchTest, NonObjectEntriesAreReplaced) {
  for (const char* value : {"\"browser\"", "[1]", "null", "3", "false"}) {
    SCOPED_TRACE(value);
    Json out = Json::parse(Patch(std::string("{\"browser\":") + value + ",\"signin\":" + value +
                                 ",\"profile\":" + value + ",\"bookmark_bar\":" + value + "}"));
    EXPECT_EQ(out["browser"],
              Json::parse(R"({"has_seen_welcome_page":true,"check_default_browser":false})"));
    EXPECT_EQ(out["signin"].size(), 2u);
    EXPECT_EQ(out["profile"].size(), 3u);
    EXPECT_EQ(out["bookmark_bar"].size(), 1u);
  }
}

// Covers values that a parse and re-print could alter: 1.5, a large integer, 2.0, -3e2 and text
// outside ASCII. The patch splices the original text, so these must come back with the same bytes.
TEST(PrefsPatchTest, UntouchedEntriesKeepTypesAndValues) {
  const std::string in =
      R"({"browser":{"zoom":1.5,"x":null},"big":12345678901234,)"
      R"("url":"https://例え.jp/パス?q=ü","profile":{"name":"Ich","n":[1,2.0,-3e2]},)"
      R"("signin":{"allowed":false}})";
  const std::string patched = Patch(in);
  Json out = Json::parse(patched);
  EXPECT_TRUE(out["browser"]["zoom"].is_number_float());
  EXPECT_EQ(out["browser"]["zoom"], 1.5);
  EXPECT_TRUE(out["big"].is_number_integer());
  EXPECT_EQ(out["big"], 12345678901234);
  EXPECT_EQ(out["url"], "https://例え.jp/パス?q=ü");
  // An existing key is changed where it stands: "allowed" turns from false to true in place,
  // "allowed_on_next_startup" is added behind it, and the absent "bookmark_bar" goes to the end of
  // the document.
  EXPECT_EQ(out["signin"]["allowed"], true);
  // Untouched values keep their bytes; keys keep their order.
  EXPECT_EQ(
      patched,
      R"({"browser":{"zoom":1.5,"x":null,"has_seen_welcome_page":true,"check_default_browser":false},)"
      R"("big":12345678901234,"url":"https://例え.jp/パス?q=ü",)"
      R"("profile":{"name":"Ich","n":[1,2.0,-3e2],"exit_type":"Normal","exited_cleanly":true,"cookie_controls_mode":0},)"
      R"("signin":{"allowed":true,"allowed_on_next_startup":true},"bookmark_bar":{"show_on_all_tabs":true}})");
}

// The session is edited just when a homepage is configured, and then loses its two startup keys
// while "keep" stays. A session that is no object is left alone, and an absent one is not created.
// Without a homepage the startup keys stay and no homepage entries appear.
TEST(PrefsPatchTest, HomepageAndSession) {
  const struct {
    const char* homepage;  // nullptr: not configured
    const char* session;   // JSON text of "session", nullptr: absent
    const char* expectedSession;
  } cases[] = {
      {"https://home.example/", R"({"restore_on_startup":4,"startup_urls":["a"],"keep":1})",
       R"({"keep":1})"},
      {"https://home.example/", R"({"keep":1})", R"({"keep":1})"},
      {"https://home.example/", R"("not an object")", R"("not an object")"},
      {"https://home.example/", nullptr, nullptr},
      {nullptr, R"({"restore_on_startup":4,"startup_urls":["a"]})",
       R"({"restore_on_startup":4,"startup_urls":["a"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.homepage ? c.homepage : "-") + " " + (c.session ? c.session : "-"));
    Config config;
    if (c.homepage) config.PREFS_PATCH_HOMEPAGE = c.homepage;
    std::string in = c.session ? std::string("{\"session\":") + c.session + "}" : "{}";
    Json out = Json::parse(Patch(in, config));
    if (c.expectedSession)
      EXPECT_EQ(out["session"], Json::parse(c.expectedSession));
    else
      EXPECT_FALSE(out.contains("session"));
    if (c.homepage) {
      EXPECT_EQ(out["homepage"], c.homepage);
      EXPECT_EQ(out["homepage_is_newtabpage"], false);
    } else {
      EXPECT_FALSE(out.contains("homepage"));
      EXPECT_FALSE(out.contains("homepage_is_newtabpage"));
    }
  }
}

TEST(PrefsPatchTest, HomepageWithCharactersThatNeedEscaping) {
  // The quote, backslash and newline must be escaped for the document to stay valid JSON. Parsing
  // it back has to give the same URL, including the characters outside ASCII.
  const char* url = "https://h.example/\"q\"\\\n?日本";
  EXPECT_EQ(Json::parse(Patch("{}", WithHomepage(url)))["homepage"], url);
}

// The window is 1000 by 600 and lies beyond the 1440x900 screen. Centring gives left (1440 - 1000)
// / 2 = 220. The visible frame starts 25 below the top and is 805 high, so the top is 25 + 102.5,
// expected as 127. Right and bottom follow from the unchanged size: 1220 and 727.
TEST(PrefsPatchTest, WindowPlacementIsRecentredWhenOffScreen) {
  FakeScreens screens;
  std::optional<std::string> out = PatchPreferencesText(
      R"({"browser":{"window_placement":{"left":5000,"top":5000,"right":6000,"bottom":5600,)"
      R"("maximized":true,"work_area_left":7}}})",
      Config{}, screens.lazy);
  ASSERT_TRUE(out);
  Json placement = Json::parse(*out)["browser"]["window_placement"];
  EXPECT_EQ(placement, Json::parse(R"({"left":220,"top":127,"right":1220,"bottom":727,)"
                                   R"("maximized":false,"work_area_left":7})"));
  // The comparison above would also accept 220.0, as Json compares numbers by value; the edges
  // have to be written as integers.
  EXPECT_TRUE(placement["left"].is_number_integer());
  EXPECT_EQ(screens.queries, 1);
}

// The saved edges are read before the screens are asked for, so a missing edge, or one stored as a
// string or boolean, ends the check with no query. The last row has four numbers and costs one
// query, but the window is visible enough to stay.
TEST(PrefsPatchTest, ScreensAreAskedForOnlyWithACompletePlacement) {
  const struct {
    const char* browser;
    int queries;
  } cases[] = {
      {R"({})", 0},
      {R"({"window_placement":"x"})", 0},
      {R"({"window_placement":{"left":5000,"top":5000,"right":6000}})", 0},
      {R"({"window_placement":{"left":"5000","top":5000,"right":6000,"bottom":5600}})", 0},
      {R"({"window_placement":{"left":true,"top":5000,"right":6000,"bottom":5600}})", 0},
      {R"({"window_placement":{"left":10,"top":50,"right":1000,"bottom":700}})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.browser);
    FakeScreens screens;
    std::string in = std::string("{\"browser\":") + c.browser + "}";
    std::optional<std::string> out = PatchPreferencesText(in, Config{}, screens.lazy);
    ASSERT_TRUE(out);
    EXPECT_EQ(screens.queries, c.queries);
    // A placement that is kept is written back as it was.
    Json before = Json::parse(in)["browser"];
    if (before.contains("window_placement")) {
      EXPECT_EQ(Json::parse(*out)["browser"]["window_placement"], before["window_placement"]);
    }
  }
}

// The inputs are a cut-off object, an array, an empty file, null, an invalid UTF-8 byte, text
// after the object and a NUL byte after it. The last needs its explicit length of 4: without it
// the string would end before the NUL and be a valid object.
TEST(PrefsPatchTest, NotAnObjectStaysByteForByte) {
  TempDir dir;
  const std::string file = dir / "Preferences";
  for (std::string text :
       {std::string("{\"browser\":{\"a\":1}"), std::string("[{}]"), std::string(""),
        std::string("null"), std::string("{\"a\":\"\xFF\"}"), std::string("{\"a\":1} trailing"),
        std::string("{}\n\0", 4)}) {
    SCOPED_TRACE(text);
    WriteFile(file, text);
    FakeScreens screens;
    patchPreferences(file, Config{}, screens.lazy);
    EXPECT_EQ(ReadFile(file), text);
  }
}

// The file is read first, and a failed read ends the patch before anything is written. So neither
// the file nor its missing parent directory "Default" appears.
TEST(PrefsPatchTest, MissingFileIsNotCreated) {
  TempDir dir;
  FakeScreens screens;
  patchPreferences(dir / "Default/Preferences", Config{}, screens.lazy);
  patchLocalState(dir / "Local State", Config{});
  EXPECT_FALSE(Exists(dir / "Default"));
  EXPECT_FALSE(Exists(dir / "Local State"));
}

// Gives 0 when stat fails, so equal results prove an untouched file only together with a check of
// its content.
ino_t Inode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The first run adds entries and rewrites the file. The second finds each entry already set, so
// the document does not count as changed and nothing is written.
TEST(PrefsPatchTest, RewritesOnlyWhenTheTextChanges) {
  TempDir dir;
  const std::string file = dir / "Preferences";
  WriteFile(file, "{\"x\": [1, 2]}");
  FakeScreens screens;
  patchPreferences(file, Config{}, screens.lazy);
  std::string first = ReadFile(file);
  EXPECT_NE(first, "{\"x\": [1, 2]}");
  ino_t inode = Inode(file);
  patchPreferences(file, Config{}, screens.lazy);
  EXPECT_EQ(ReadFile(file), first);
  EXPECT_EQ(Inode(file), inode);  // an atomic replacement would be a new file
}

// A document that already holds every patched value is left as it is, even
// when it is laid out otherwise than the patch would write it.
TEST(PrefsPatchTest, AnAlreadyPatchedFileIsNotRewritten) {
  TempDir dir;
  const std::string file = dir / "Preferences";
  // Indenting by two spaces and ending with a newline gives a layout the patch does not produce
  // itself. A comparison of texts in a normal form would see a difference here; the decision has
  // to rest on the values.
  const std::string patched = Json::parse(Patch("{\"x\":[1,2]}")).dump(2) + "\n";
  WriteFile(file, patched);
  const ino_t inode = Inode(file);
  FakeScreens screens;
  patchPreferences(file, Config{}, screens.lazy);
  EXPECT_EQ(ReadFile(file), patched);
  EXPECT_EQ(Inode(file), inode);
}

// A first-run Preferences file is written already patched, and the patch of
// every account then has to leave it byte for byte as it is.
TEST(PrefsPatchTest, PatchingTwiceChangesNothingMore) {
  // The cases are ones where a second run could find more to do: a byte order mark with odd
  // spacing and escapes, a window that was moved by the first run and must now count as visible,
  // and a duplicate "signin" key beside an edited session.
  const Config homepage = WithHomepage("https://例え.テスト/");
  const struct {
    const char* text;
    Config config;
  } cases[] = {
      {"{}", Config{}},
      {"\xEF\xBB\xBF {\"a\" : [1, 2.50, \"\\u00e9\"] ,"
       " \"profile\":{\"exit_type\":\"Crashed\"}}",
       Config{}},
      {R"({"browser":{"window_placement":{"left":5000,"top":5000,"right":6000,"bottom":5600}}})",
       Config{}},
      {R"({"signin":1,"signin":{"allowed":false},"session":{"startup_urls":[],"x":1}})", homepage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string once = Patch(c.text, c.config);
    // Were the first text refused, both sides would be the same marker text, so this compares real
    // documents only for inputs that are valid objects.
    EXPECT_EQ(Patch(once, c.config), once);
  }
}

// The stored "confirm_to_quit" is true, so one round changes it and the other keeps it. The
// neighbour "x" survives, while the string under "profile" is replaced by an object.
TEST(PrefsPatchTest, LocalState) {
  for (bool confirm : {false, true}) {
    Config config;
    config.CONFIRM_TO_QUIT = confirm;
    std::optional<std::string> out =
        PatchLocalStateText(R"({"browser":{"confirm_to_quit":true,"x":1},"profile":"p"})", config);
    ASSERT_TRUE(out);
    EXPECT_EQ(Json::parse(*out),
              Json::parse(
                  std::string(R"({"browser":{"confirm_to_quit":)") + (confirm ? "true" : "false") +
                  R"(,"x":1},"profile":{"picker_availability_on_startup":1},)"
                  R"("optimization_guide":{"on_device_foundational_model_user_settings":false}})"));
  }
  // An array, a cut-off object and an object followed by a NUL byte give nothing, as they do for
  // Preferences.
  EXPECT_FALSE(PatchLocalStateText("[]", Config{}));
  EXPECT_FALSE(PatchLocalStateText("{", Config{}));
  EXPECT_FALSE(PatchLocalStateText(std::string_view("{}\n\0", 4), Config{}));
}

// The same file is used twice: an empty object gains the entries, then a cut-off document is left
// exactly as it was.
TEST(PrefsPatchTest, LocalStateFileIsPatchedInPlace) {
  TempDir dir;
  const std::string file = dir / "Local State";
  WriteFile(file, "{}");
  patchLocalState(file, Config{});
  EXPECT_EQ(Json::parse(ReadFile(file))["browser"]["confirm_to_quit"], false);
  WriteFile(file, "{\"a\":");
  patchLocalState(file, Config{});
  EXPECT_EQ(ReadFile(file), "{\"a\":");
}

// With no window manager there is no work area: the visible frame is the
// whole 1440x900 screen, so the window lands at top 150.
TEST(PrefsPatchTest, RecentresOnARealDisplay) {
  testing::XvfbServer xvfb("1440x900x24");
  // Stops here when the virtual display did not start, before DISPLAY is pointed at it.
  ASSERT_TRUE(xvfb.ok());
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  TempDir dir;
  const std::string file = dir / "Preferences";
  WriteFile(
      file,
      R"({"browser":{"window_placement":{"left":5000,"top":5000,"right":6000,"bottom":5600,"maximized":true}}})");
  // Constructing this just stores the function. The display is first contacted inside
  // patchPreferences, so DISPLAY must be set until that call returns.
  LazyScreens screens(platform::QueryScreens);
  patchPreferences(file, Config{}, screens);
  ::unsetenv("DISPLAY");
  // The width of 1000 and height of 600 are kept, so right is 220 + 1000 and bottom 150 + 600.
  // "maximized" is switched off along with the move.
  EXPECT_EQ(Json::parse(ReadFile(file))["browser"]["window_placement"],
            Json::parse(R"({"left":220,"top":150,"right":1220,"bottom":750,"maximized":false})"));
}

}  // namespace
}  // namespace velmorant
