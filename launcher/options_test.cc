/*
 * Checks ParseOptions through small command lines: exact matching of flags, the choice of account
 * and the choice of the address to open. Most cases go through Parse, which supplies element 0;
 * those about element 0 itself call ParseOptions directly.
 */
#include "launcher/options.h"

#include <gtest/gtest.h>

namespace velmorant {
namespace {

// Puts a program path in front, because ParseOptions starts at index 1 and would otherwise skip
// the first argument under test.
Options Parse(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "/A.app/Contents/MacOS/A");
  return ParseOptions(rest);
}

TEST(OptionsTest, NoArguments) {
  Options o = Parse({});
  EXPECT_FALSE(o.NO_ACTIVATE);
  EXPECT_FALSE(o.NO_STARTUP_WINDOW);
  EXPECT_FALSE(o.REQUESTED_ACCOUNT);
}

TEST(OptionsTest, FlagsAreExactAndArgv0IsNeverExamined) {
  EXPECT_TRUE(Parse({"--velmorant-no-activate"}).NO_ACTIVATE);
  EXPECT_TRUE(Parse({"x", "--no-startup-window", "--no-startup-window"}).NO_STARTUP_WINDOW);
  // Flags are compared whole, so an added "=1" or a trailing space makes a different argument that
  // sets nothing.
  EXPECT_FALSE(Parse({"--velmorant-no-activate=1"}).NO_ACTIVATE);
  EXPECT_FALSE(Parse({"--no-startup-window "}).NO_STARTUP_WINDOW);
  EXPECT_FALSE(ParseOptions({"--velmorant-no-activate"}).NO_ACTIVATE);
}

// Accepted names come back as typed, sign and leading zeros included. The largest 64-bit number
// passes and the next one is refused. The last two rows show that the first valid choice wins, not
// simply the first one given.
TEST(OptionsTest, AccountChoice) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> account;
  } cases[] = {
      {{"--velmorant-account=Default"}, "Default"},
      {{"--velmorant-account=Profile 2"}, "Profile 2"},
      {{"--velmorant-account=Profile +3"}, "Profile +3"},
      {{"--velmorant-account=Profile 007"}, "Profile 007"},
      {{"--velmorant-account=Profile 9223372036854775807"}, "Profile 9223372036854775807"},
      {{"--velmorant-account=Profile 0"}, std::nullopt},
      {{"--velmorant-account=Profile -2"}, std::nullopt},
      {{"--velmorant-account=Profile x"}, std::nullopt},
      {{"--velmorant-account=Profile "}, std::nullopt},
      {{"--velmorant-account=Profile  2"}, std::nullopt},
      {{"--velmorant-account=Profile 2 "}, std::nullopt},
      {{"--velmorant-account=Profile 9223372036854775808"}, std::nullopt},
      {{"--velmorant-account=default"}, std::nullopt},
      {{"--velmorant-account="}, std::nullopt},
      {{"--velmorant-account Default"}, std::nullopt},
      {{"--velmorant-account=Profile 2", "--velmorant-account=Default"}, "Profile 2"},
      {{"--velmorant-account=Profile 0", "--velmorant-account=Profile 5"}, "Profile 5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.args).REQUESTED_ACCOUNT, c.account) << c.args.front();
  }
}

TEST(OptionsTest, TheFirstArgumentThatIsNoSwitchIsTheAddressToOpen) {
  EXPECT_FALSE(Parse({"--velmorant-no-activate", "--window-size=1,2"}).OPEN_ARGUMENT);
  EXPECT_EQ(Parse({"--velmorant-no-activate", "https://a/", "mailto:b"}).OPEN_ARGUMENT, "https://a/");
  // An empty argument and one that begins with "-" are both passed over, so neither can become the
  // address.
  EXPECT_FALSE(Parse({"", "-https://a/"}).OPEN_ARGUMENT);
  EXPECT_FALSE(ParseOptions({"https://argv0/"}).OPEN_ARGUMENT);
}

}  // namespace
}  // namespace velmorant
