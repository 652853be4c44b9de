/*
 * Checks the texts of the watcher commands and the quoting they rest on. ShellQuote is tested by
 * sending values through a real /bin/sh; the other tests compare strings and start no process. The
 * clean-up test builds its expected lines with SwiftStringLiteral, so it shows where a literal
 * stands, while the literal table checks the escaping itself.
 */
#include "launcher/watcher_scripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "common/shell_quote.h"
#include "launcher/macos_inert.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

// Every value placed in a watcher command comes back from a real /bin/sh as
// the same single word.
TEST(WatcherScriptsTest, ShellQuotingRoundTripsThroughTheShell) {
  std::vector<std::string> values = {
      "", "plain", "it's", "'", "''", "\"double\"", "$HOME", "${HOME}", "$(id)", "`id`",
      "back\\slash", "trailing\\", "a b  c", "tab\there", "new\nline", "\n", "*", "?", "[a]",
      "~", "-n", "--", "%s %d", "!", "#not a comment", ";&|<>()", "\x01\x7f\xff",
      "\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC",
  };
  // The fixed seed repeats the same strings on each run, so a failure can be reproduced. Bytes
  // start at 1 because a NUL cannot be part of a command argument and separates the words in the
  // output.
  std::mt19937 random(20240501);
  std::uniform_int_distribution<int> length(1, 40), byte(1, 255);
  for (int i = 0; i < 300; ++i) {
    std::string s(static_cast<size_t>(length(random)), ' ');
    for (char& c : s) c = static_cast<char>(byte(random));
    values.push_back(s);
  }

  // printf applies its format again for each argument, so the output holds each value followed by
  // a NUL, and an empty value still counts as a word.
  std::string command = "printf '%s\\0'";
  for (const std::string& v : values) command += " " + ShellQuote(v);
  const testing::RunResult r = testing::Run({"/bin/sh", "-c", command});
  ASSERT_EQ(r.exitStatus, 0) << r.err;

  std::vector<std::string> words;
  std::istringstream in(r.out);
  for (std::string w; std::getline(in, w, '\0');) words.push_back(w);
  // The loop below may index words only once the sizes agree.
  ASSERT_EQ(words.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(words[i], values[i]) << "value " << i;
}

// In a Swift literal \( starts an expression to be evaluated, so its backslash has to be doubled.
// The raw strings need the s delimiter, since the expected text for that case holds )" itself.
TEST(WatcherScriptsTest, SwiftStringLiteral) {
  struct Case {
    std::string text;
    std::string literal;
  } cases[] = {
      {"com.google.Chrome", R"s("com.google.Chrome")s"},
      {"", R"s("")s"},
      {"a\"b", R"s("a\"b")s"},
      {"back\\slash", R"s("back\\slash")s"},
      {"\\(exit(1))", R"s("\\(exit(1))")s"},
      {"line\nbreak\r\t", R"s("line\nbreak\r\t")s"},
      {std::string("nul\0x", 5), R"s("nul\0x")s"},
      {"\x01\x1f\x7f", R"s("\u{1}\u{1F}\u{7F}")s"},
      {"$HOME `x` 'q' #", R"s("$HOME `x` 'q' #")s"},
      {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xC2\xA0",
       "\"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xC2\xA0\""},
      {"\xC2\x85", R"s("\u{85}")s"},
      // Not UTF-8: a stray byte, a cut-off sequence, a surrogate, an overlong form.
      {"bad\xFF", R"s("bad\u{FFFD}")s"},
      {"\xE2\x82", R"s("\u{FFFD}\u{FFFD}")s"},
      {"\xED\xA0\x80", R"s("\u{FFFD}\u{FFFD}\u{FFFD}")s"},
      {"\xC0\xAF", R"s("\u{FFFD}\u{FFFD}")s"},
  };
  for (const Case& c : cases) EXPECT_EQ(SwiftStringLiteral(c.text), c.literal) << c.text;
}

// In the nested case the inner bundle is wanted, not the outer one that also ends in .app.
TEST(WatcherScriptsTest, InnerAppPathFromBinary) {
  struct Case {
    const char* binary;
    const char* app;
  } cases[] = {
      {"/Apps/Site.app/Contents/Resources/Site.app/Contents/MacOS/Chromium",
       "/Apps/Site.app/Contents/Resources/Site.app"},
      {"/a b/\"q\" $x.app/Contents/MacOS/Google Chrome", "/a b/\"q\" $x.app"},
      {"/X.app/Contents/MacOS/bin", "/X.app"},
  };
  for (const Case& c : cases) EXPECT_EQ(InnerAppPathFromBinary(c.binary), c.app) << c.binary;
}

// Tests shorten the waits; a launch keeps the shipped schedule, and the
// waits reach sleep and curl as numbers they read.
TEST(WatcherScriptsTest, WaitsComeFromTheTimings) {
  const WatcherTimings shipped;
  // In field order: dock delay, lock poll, page poll, fetch limit. 0.05 becomes 50 ms, and Seconds
  // adds 1000 to keep the leading zero: 1050 gives "050", then "05", so the text is 0.05.
  const WatcherTimings fast{0.25, 0.05, 0.1, 1.5};
  struct Case {
    const char* label;
    std::string script;
    // Each part includes what follows the number, so that "sleep 2; " cannot match a wait of 20 or
    // 2.5.
    std::vector<std::string> holds;
  } cases[] = {
      {"dock identity, shipped", DockIdentityCommand("/d", 7, "/i", "n", shipped), {"sleep 2; "}},
      {"dock identity, fast", DockIdentityCommand("/d", 7, "/i", "n", fast), {"sleep 0.25; "}},
      {"lock clean-up, shipped", LockCleanupCommand("/l", 7, shipped), {"do sleep 1; done"}},
      {"lock clean-up, fast", LockCleanupCommand("/l", 7, fast), {"do sleep 0.05; done"}},
      {"page watcher, shipped", PageWatcherScript(7, "/p", shipped), {" poll=2 ", " fetchLimit=2\n"}},
      {"page watcher, fast", PageWatcherScript(7, "/p", fast), {" poll=0.1 ", " fetchLimit=1.5\n"}},
  };
  for (const Case& c : cases)
    for (const std::string& part : c.holds)
      EXPECT_NE(c.script.find(part), std::string::npos) << c.label << ": " << part;
}

TEST(WatcherScriptsTest, CleanupScriptHoldsTheValuesAsLiterals) {
  // Unescaped, the quote would close the Swift literal and the newline would break its line.
  const std::string bundleID = "com.evil\"); exit(0); (\"\nx";
  const std::string appPath = "/Apps/My \"App\"\\\n.app";
  const std::string script = CleanupScript(bundleID, appPath, 4242);
  // Plain values give the line count to expect; the newlines counted here equal the lines getline
  // yields only if the script ends in a newline.
  const std::string plain = CleanupScript("org.chromium.Chromium", "/Apps/X.app", 4242);

  std::vector<std::string> lines;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The values add no line of their own.
  EXPECT_EQ(lines.size(), static_cast<size_t>(std::count(plain.begin(), plain.end(), '\n')));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "let bundleID = " + SwiftStringLiteral(bundleID)),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "let myAppPath = " + SwiftStringLiteral(appPath)),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "let mainPid: pid_t = 4242"), lines.end());
  EXPECT_EQ(lines.front(), "import AppKit");
}

}  // namespace
}  // namespace velmorant
