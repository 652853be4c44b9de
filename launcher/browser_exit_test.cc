/*
 * Checks the message built from what a browser wrote before it ended, by passing strings straight
 * to EarlyExitMessage, so no browser is started and no log is read. One test feeds it outputs that
 * name an unreachable display and expects advice on what to do. The other runs a table of
 * different outputs and expects the last non-blank line, tidied for the log, or no message at all.
 * The Japanese wording is compared literally, so changing it in the message means changing it here
 * too.
 */
#include "launcher/browser_exit.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmorant {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kLog[] = "/h/Library/Logs/Velmorant/browser-X.log";

// What Chromium 156 writes when it finds no X server, and when its
// XAUTHORITY holds another cookie (measured), and Xlib's words for no cookie.
constexpr char kNoServer[] =
    "/usr/bin/chromium: 9: [: 25275899904: unexpected operator\n"
    "[6527:6573:1217/114139.824793:ERROR:dbus/bus.cc:405] Failed to connect to the bus\n"
    "[6527:6527:1217/114140.033643:ERROR:ui/ozone/platform/x11/ozone_platform_x11.cc:257] "
    "Missing X server or $DISPLAY\n"
    "[6527:6527:1217/114140.034445:ERROR:ui/aura/env.cc:253] The platform failed to "
    "initialize.  Exiting.\n";
constexpr char kStaleAuthority[] =
    "/usr/bin/chromium: 9: [: 25275863040: unexpected operator\n"
    "Invalid MIT-MAGIC-COOKIE-1 key\n"
    "[30776:30776:1217/115952.756406:ERROR:ui/ozone/platform/x11/ozone_platform_x11.cc:257] "
    "Missing X server or $DISPLAY\n"
    "[30802:30802:0100/000000.877683:ERROR:content/zygote/zygote_linux.cc:662] write: Broken "
    "pipe (32)\n";
constexpr char kNoCookie[] = "Authorization required, but no authorization protocol specified\n"
                             "\n[1:1:ERROR:x.cc:1] Missing X server or $DISPLAY\n";

TEST(BrowserExitTest, AMissingDisplaySaysWhatToDo) {
  for (const char* output : {kNoServer, kStaleAuthority, kNoCookie}) {
    const std::optional<std::string> message = EarlyExitMessage(42, output, kLog);
    ASSERT_TRUE(message.has_value());
    EXPECT_THAT(*message, StartsWith("ブラウザ（42）はディスプレイにつなげずに終わりました: "));
    EXPECT_THAT(*message, HasSubstr("DISPLAY と XAUTHORITY を確かめてください"));
    EXPECT_THAT(*message, EndsWith(std::string("（ブラウザの出力: ") + kLog + "）"));
    // A bracket could come from the log prefix or from the shell's "[: ..." line, so this proves
    // both that the prefix was cut and that the shell line was not quoted.
    EXPECT_THAT(*message, Not(HasSubstr("[")));
  }
  EXPECT_THAT(*EarlyExitMessage(42, kNoServer, kLog),
              HasSubstr(": Missing X server or $DISPLAY。"));
  // Two lines of this output match a display failure. The first one wins, so the cookie complaint
  // is quoted and not the vaguer line that follows it.
  EXPECT_THAT(*EarlyExitMessage(42, kStaleAuthority, kLog),
              HasSubstr(": Invalid MIT-MAGIC-COOKIE-1 key。"));
  EXPECT_THAT(*EarlyExitMessage(42, kNoCookie, kLog),
              HasSubstr(": Authorization required, but no authorization protocol specified。"));
}

// The last case has 290 + 6 * 3 = 308 bytes, over the limit of 300. Byte 300 lies inside the
// character that starts at 299, so the cut moves back to 299 and three whole characters stay
// before the ellipsis.
TEST(BrowserExitTest, OtherwiseTheLastWordsAsOneLineOfText) {
  const struct {
    std::string output;
    std::optional<std::string> words;
  } cases[] = {
      {"", std::nullopt},
      {"\n \n\t\r\n", std::nullopt},
      {"first\nNo usable sandbox!\n\n", "No usable sandbox!"},
      {"[1:2:0101/000000.000:FATAL:zygote.cc:9] Check failed", "Check failed"},
      {"tab\there\x1b[0m\r\n", "tab here [0m"},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
      {std::string(290, 'a') + "日本語日本語", std::string(290, 'a') + "日本語…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::optional<std::string> message = EarlyExitMessage(7, c.output, kLog);
    ASSERT_EQ(message.has_value(), c.words.has_value());
    if (message) {
      EXPECT_EQ(*message, "ブラウザ（7）は起動してすぐに終わりました: " + *c.words +
                              "（ブラウザの出力: " + kLog + "）");
    }
  }
}

}  // namespace
}  // namespace velmorant
