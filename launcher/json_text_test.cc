/*
 * Checks the JSON text editor by what callers can observe: which texts pass, what bytes come out
 * after an edit, and whether an edit counts as one. Acceptance and quoting are also held against
 * nlohmann/json, so a wrong expectation in the tables fails too. The editing tests parse a text,
 * apply Set or Erase, then compare Text() or changed(). Parsed objects view their source, so each
 * test keeps that text alive for as long as it uses them.
 */
#include "launcher/json_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace velmorant::json_text {
namespace {

TEST(JsonTextTest, AcceptsWhatAStrictParserAccepts) {
  // Numbers fail on overflow, not underflow: 1e-400 passes by rounding to zero, while 1e400 and
  // 400 nines exceed the largest double, about 1.8e308. The 100000 nested arrays would risk
  // exhausting the stack of a validator that recursed per level. The last case passes its length,
  // 4, because a string built from the bare literal would stop at the NUL.
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"{}", true},
      {" \t\r\n[1, -0, 2.5e3, 1E+2, 1e-400, true, false, null, \"\"] \n", true},
      {"\xEF\xBB\xBF{\"a\":{}}", true},
      {"{\"k\\u00e9y\":\"\\ud83d\\ude00 caf\xC3\xA9 "
       "\xE6\x97\xA5\xF0\x9F\x98\x80\\/\\b\\f\\n\\r\\t\\\"\\\\\"}",
       true},
      {"\"\\u0000\"", true},
      {"12345678901234567890123", true},
      {std::string(100000, '[') + std::string(100000, ']'), true},
      {"", false},
      {"   ", false},
      {"{\"a\":", false},
      {"{\"a\":1,}", false},
      {"[1,]", false},
      {"[1 2]", false},
      {"{\"a\" 1}", false},
      {"{1:2}", false},
      {"[}", false},
      {"{]", false},
      {"{} x", false},
      {"{}{}", false},
      {"/* c */ {}", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"[-]", false},
      {"[+1]", false},
      {"[NaN]", false},
      {"[1e400]", false},
      {"[-1e400]", false},
      {"[" + std::string(400, '9') + "]", false},
      {"[tru]", false},
      {"[nul]", false},
      {"\"\\ud800\"", false},
      {"\"\\ud800\\u0041\"", false},
      {"\"\\udc00\"", false},
      {"\"\\x\"", false},
      {"\"\\u12g4\"", false},
      {"\"\x01\"", false},
      {"\"\xFF\"", false},
      {"\"\xC0\xAF\"", false},          // overlong
      {"\"\xED\xA0\x80\"", false},      // an encoded surrogate
      {"\"\xF4\x90\x80\x80\"", false},  // above U+10FFFF
      {"\"\xE6\x97\"", false},          // cut short
      {"\"abc", false},
      {std::string("[1\0]", 4), false},
  };
  for (const auto& c : cases) {
    // Cut to 60 bytes because the nesting case alone is 200000 long.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(IsValid(c.text), c.valid);
    // The patch must refuse exactly what a strict parser refuses.
    EXPECT_EQ(nlohmann::ordered_json::accept(c.text), c.valid);
  }
}

TEST(JsonTextTest, UntouchedValuesKeepTheirBytes) {
  // Spellings such as 1.50 and -0.0e0 would not survive a parse and re-serialisation. The braces
  // and brackets inside strings under "deep" must not be counted as structure.
  const std::string text =
      "{ \"a\" : 1.50 , \"n\":12345678901234, \"s\":\"\xE6\x97\xA5\\u00e9\", "
      "\"deep\":{\"x\":[1,{\"}\":\"]\"}]}, \"e\":-0.0e0 }";
  ASSERT_TRUE(IsValid(text));
  Object doc = Object::Parse(Trim(text));
  doc.Set("added", "true");
  EXPECT_EQ(doc.Text(),
            "{\"a\":1.50,\"n\":12345678901234,\"s\":\"\xE6\x97\xA5\\u00e9\","
            "\"deep\":{\"x\":[1,{\"}\":\"]\"}]},\"e\":-0.0e0,\"added\":true}");
}

TEST(JsonTextTest, RepeatedKeysReadLastAndCollapseOnWrite) {
  // Set keeps the position of the first "k", ahead of "other", and drops the second; Erase has to
  // remove both "gone" members.
  const std::string text = R"({"k":1,"other":2,"k":3,"gone":4,"gone":5})";
  Object doc = Object::Parse(text);
  EXPECT_EQ(doc.Get("k"), "3");
  doc.Set("k", "7");
  doc.Erase("gone");
  EXPECT_EQ(doc.Text(), R"({"k":7,"other":2})");
}

// A patch that sets what is already there must leave the document unchanged,
// so that its text is neither put together again nor written.
TEST(JsonTextTest, ChangedOnlyWhenTheBytesDiffer) {
  // The two "k" members hold equal bytes, so setting "k" to 1 counts as a change purely because
  // one member disappears.
  const std::string text = R"({"a":true,"b":1,"k":1,"k":1})";
  struct Case {
    const char* label;
    void (*edit)(Object&);
    bool changed;
  } cases[] = {
      {"nothing", [](Object&) {}, false},
      {"the same bytes", [](Object& o) { o.Set("a", "true"); }, false},
      {"other bytes", [](Object& o) { o.Set("a", "false"); }, true},
      {"the same number spelt otherwise", [](Object& o) { o.Set("b", "1.0"); }, true},
      {"a new member", [](Object& o) { o.Set("c", "1"); }, true},
      {"repeats collapse", [](Object& o) { o.Set("k", "1"); }, true},
      {"erase of an absent member", [](Object& o) { o.Erase("z"); }, false},
      {"erase of a member", [](Object& o) { o.Erase("a"); }, true},
  };
  for (const Case& c : cases) {
    // Parsed afresh for each case, since a change made by one edit would still show in the next.
    Object doc = Object::Parse(text);
    c.edit(doc);
    EXPECT_EQ(doc.changed(), c.changed) << c.label;
  }
}

// Objects taken apart from the validator's index are what a scan finds.
TEST(JsonTextTest, IndexedObjectsMatchScannedOnes) {
  const std::string texts[] = {
      "{}",
      R"( {"a" : {"b" : [1, {"c":2}] , "d":"}]\""} , "e":[{"f":{}}],"g":{} ,"h" : -1.5e3 } )",
      "\xEF\xBB\xBF{\"k\":1,\"k\":{\"x\":\"\\u00e9\"},\"s\":\"{\"}\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto index = std::make_shared<Index>();
    ASSERT_TRUE(IsValid(text, index.get()));
    const std::string_view body = Trim(text);
    // An empty object has no members to index, so a lookup is not demanded for it; the text
    // comparisons below still cover it.
    if (body != "{}") {
      // Find goes by the address of the '{', which works because Trim returns a view into the same
      // buffer, here past a space or the three-byte mark.
      EXPECT_NE(index->Find(body.data()), nullptr);
    }
    Object scanned = Object::Parse(body);
    Object indexed = Object::Parse(body, index);
    EXPECT_EQ(indexed.Text(), scanned.Text());
    for (const char* key : {"a", "e", "g", "h", "k", "s"})
      EXPECT_EQ(Object::Child(indexed, key).Text(), Object::Child(scanned, key).Text()) << key;
  }
}

TEST(JsonTextTest, KeysAreComparedDecoded) {
  const std::string text = R"({"br\u006fwser":{"a":1},"\ud83d\ude00":2})";
  Object doc = Object::Parse(text);
  Object browser = Object::Child(doc, "browser");
  EXPECT_EQ(browser.Get("a"), "1");
  EXPECT_EQ(doc.Get("\xF0\x9F\x98\x80"), "2");
  doc.Set("browser", "null");
  // The key keeps its spelling; a reader sees the same name.
  EXPECT_EQ(doc.Text(), R"({"br\u006fwser":null,"\ud83d\ude00":2})");
}

TEST(JsonTextTest, ChildOfANonObjectIsEmpty) {
  Object doc = Object::Parse(R"({"s":"x","a":[],"n":null})");
  for (const char* key : {"s", "a", "n", "missing"})
    EXPECT_EQ(Object::Child(doc, key).Text(), "{}");
}

TEST(JsonTextTest, QuoteRoundTrips) {
  // The NUL is appended as a char, since a literal would end there.
  const std::string s = std::string("a\"b\\c/\b\f\n\r\t\x01\x1f\x7f \xE6\x97\xA5 ") + '\0' + "z";
  std::string quoted = Quote(s);
  ASSERT_TRUE(IsValid(quoted));
  EXPECT_EQ(nlohmann::json::parse(quoted).get<std::string>(), s);
}

TEST(JsonTextTest, NumberValue) {
  EXPECT_EQ(NumberValue("5000"), 5000.0);
  EXPECT_EQ(NumberValue("-12.5e1"), -125.0);
  // Above the int64 maximum of about 9.22e18, so the value has to be read as a double, not through
  // a signed integer.
  EXPECT_EQ(NumberValue("12345678901234567890"), 12345678901234567890.0);
  EXPECT_FALSE(NumberValue("\"5000\""));
  EXPECT_FALSE(NumberValue("true"));
  EXPECT_FALSE(NumberValue("null"));
}

}  // namespace
}  // namespace velmorant::json_text
