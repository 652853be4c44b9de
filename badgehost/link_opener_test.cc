#include "badgehost/link_opener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorant::badgehost {
namespace {

TEST(OpenerEnvironment, DropsWhatNamesTheAppAndKeepsTheRest) {
  std::vector<std::string> given = {
      "PATH=/usr/bin:/bin",
      "CHROME_DESKTOP=com.velmorant.mail.desktop",
      "DISPLAY=:1",
      "BAMF_DESKTOP_FILE_HINT=/home/u/.local/share/applications/com.velmorant.mail.desktop",
      "GIO_LAUNCHED_DESKTOP_FILE=/home/u/.local/share/applications/com.velmorant.mail.desktop",
      "GIO_LAUNCHED_DESKTOP_FILE_PID=42",
      "CHROME_WRAPPER=/usr/bin/chromium",
      "CHROME_VERSION_EXTRA=debian",
      "DESKTOP_STARTUP_ID=x",
      "XDG_ACTIVATION_TOKEN=y",
      "CHROME_DESKTOP_X=kept, another name",
      "XDG_CONFIG_HOME=/home/u/.config",
      "NOEQUALS",
  };
  std::vector<char*> environ;
  for (std::string& e : given) environ.push_back(e.data());
  environ.push_back(nullptr);
  EXPECT_EQ(OpenerEnvironment(environ.data()),
            (std::vector<std::string>{"PATH=/usr/bin:/bin", "DISPLAY=:1",
                                      "CHROME_DESKTOP_X=kept, another name",
                                      "XDG_CONFIG_HOME=/home/u/.config", "NOEQUALS"}));
}

}  // namespace
}  // namespace velmorant::badgehost
