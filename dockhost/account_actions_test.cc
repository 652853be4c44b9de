// The dock's account actions of an app entry that the bundle tool wrote: kept
// current by the Dock host as account directories come and go, in the form
// the tool writes them, and never on entries that are not an app's.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/png.h"
#include "tests/support/test_support.h"
#include "dockhost/app_entries.h"

namespace velmorant::dockhost {
namespace {

namespace fs = std::filesystem;
namespace vt = velmorant::testing;
using ::testing::ElementsAre;

// An entry's groups and their values as a desktop reads them, comments aside.
std::map<std::string, std::map<std::string, std::string>> Parsed(const std::string& path) {
  std::map<std::string, std::map<std::string, std::string>> groups;
  GKeyFile* file = g_key_file_new();
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar** names = g_key_file_get_groups(file, nullptr);
    for (gchar** g = names; *g; ++g) {
      gchar** keys = g_key_file_get_keys(file, *g, nullptr, nullptr);
      for (gchar** k = keys; *k; ++k) {
        gchar* value = g_key_file_get_value(file, *g, *k, nullptr);
        groups[*g][*k] = value;
        g_free(value);
      }
      g_strfreev(keys);
    }
    g_strfreev(names);
  }
  g_key_file_free(file);
  return groups;
}

// "Name > Exec" of each action listed, Exec without the entry's own command
// (its Exec less the " %U" that takes addresses).
std::vector<std::string> ActionNames(const std::string& path) {
  auto groups = Parsed(path);
  std::string main = groups["Desktop Entry"]["Exec"];
  if (main.ends_with(" %U")) main.resize(main.size() - 3);
  std::vector<std::string> names;
  gchar** ids = g_strsplit(groups["Desktop Entry"]["Actions"].c_str(), ";", -1);
  for (gchar** id = ids; *id; ++id) {
    if (!**id) continue;
    auto& group = groups[std::string("Desktop Action ") + *id];
    std::string exec = group["Exec"];
    if (exec.starts_with(main)) exec.erase(0, main.size());
    names.push_back(group["Name"] + " > " + exec);
  }
  g_strfreev(ids);
  return names;
}

class AccountActionsTest : public ::testing::Test {
 protected:
  void SetUp() override { vt::WriteFile(tmp_ / "icon.png", vt::QuadrantPng(64, 64)); }

  // Makes (or makes again) the app on `profile_`: its entry lists the
  // accounts the profile has now. Without the app's extension, whose host
  // manifest goes into the profile, the profile is left to the first launch.
  void MakeApp() {
    std::vector<std::string> argv = vt::BundleToolCommand();
    argv.insert(argv.end(), {"--name", "Mail", "--url", "http://127.0.0.1:9/", "--icon",
                             tmp_ / "icon.png", "--profile-dir", profile_, "--bundle-id",
                             "com.example.mail", "--force", "--links", "app"});
    vt::RunOptions o;
    o.env = {{"HOME", home_}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}};
    vt::RunResult r = vt::Run(argv, o);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }

  // Runs the main loop until `condition` holds.
  bool Spin(const std::function<bool()>& condition) {
    return vt::WaitUntil([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return condition();
    });
  }

  vt::TempDir tmp_;
  const std::string home_ = tmp_ / "home";
  const std::string apps_ = home_ + "/.local/share/applications";
  const std::string entry_ = apps_ + "/com.example.mail.desktop";
  const std::string profile_ = tmp_ / "profile";
};

TEST_F(AccountActionsTest, AccountsAreDefaultThenNumberedDirectories) {
  fs::create_directories(profile_ + "/Default");
  for (const char* d : {"Profile 10", "Profile 2", "Profile 0", "Profile 02", "Profile -3",
                        "Profile x", "Guest Profile", "System Profile"})
    fs::create_directories(profile_ + "/" + d);
  vt::WriteFile(profile_ + "/Profile 7", "a file, not an account");
  fs::create_directory_symlink(profile_ + "/Profile 2", profile_ + "/Profile 8");
  EXPECT_THAT(ProfileAccounts(profile_), ElementsAre("Default", "Profile 2", "Profile 10"));
  EXPECT_THAT(ProfileAccounts(tmp_ / "missing"), ElementsAre("Default"));
}

// The host writes what the tool writes for the same accounts, once.
TEST_F(AccountActionsTest, UpdateWritesWhatTheToolWritesAndOnlyOnChange) {
  MakeApp();
  EXPECT_THAT(ActionNames(entry_),
              ElementsAre("Default >  --velmorant-account=Default",
                          "New account window >  \"--velmorant-account=Profile 2\""));
  EXPECT_FALSE(UpdateAccountActions(entry_));  // the tool's entry is current

  fs::create_directories(profile_ + "/Default");  // what the first launch made
  fs::create_directories(profile_ + "/Profile 2");
  fs::create_directories(profile_ + "/Profile 5");
  std::string profile;
  ASSERT_TRUE(UpdateAccountActions(entry_, &profile));
  EXPECT_EQ(profile, profile_);
  EXPECT_FALSE(UpdateAccountActions(entry_));
  EXPECT_THAT(ActionNames(entry_),
              ElementsAre("Default >  --velmorant-account=Default",
                          "Profile 2 >  \"--velmorant-account=Profile 2\"",
                          "Profile 5 >  \"--velmorant-account=Profile 5\"",
                          "New account window >  \"--velmorant-account=Profile 6\""));
  vt::RunResult valid = vt::Run({"/usr/bin/desktop-file-validate", entry_});
  EXPECT_EQ(valid.exitStatus, 0) << valid.out << vt::ReadFile(entry_);
  const auto updated = Parsed(entry_);
  MakeApp();
  EXPECT_EQ(Parsed(entry_), updated);

  // An action the user added stays, after the accounts'.
  vt::WriteFile(entry_, std::regex_replace(vt::ReadFile(entry_), std::regex("new-account;\n"),
                                           "compose;new-account;\n") +
                            "\n[Desktop Action compose]\nName=Compose\nExec=compose\n");
  fs::remove(profile_ + "/Profile 5");
  ASSERT_TRUE(UpdateAccountActions(entry_));
  EXPECT_THAT(ActionNames(entry_),
              ElementsAre("Default >  --velmorant-account=Default",
                          "Profile 2 >  \"--velmorant-account=Profile 2\"",
                          "New account window >  \"--velmorant-account=Profile 3\"",
                          "Compose > compose"));
}

TEST_F(AccountActionsTest, EntriesThatAreNotAnAppsAreLeftAlone) {
  MakeApp();
  fs::create_directories(profile_ + "/Profile 2");
  const std::string text = vt::ReadFile(entry_);
  struct Case {
    std::string what, path, text;
    bool link;
  } cases[] = {
      {"no profile named", apps_ + "/plain.desktop",
       "[Desktop Entry]\nType=Application\nName=P\nExec=p\nX-Velmorant-Bundle=/b/P.app\n", false},
      {"no bundle named", apps_ + "/other.desktop",
       "[Desktop Entry]\nType=Application\nName=O\nExec=o\nX-Velmorant-Profile=" + profile_ + "\n",
       false},
      {"a link to an app's entry", apps_ + "/link.desktop", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.link)
      fs::create_symlink(entry_, c.path);
    else
      vt::WriteFile(c.path, c.text);
    EXPECT_FALSE(UpdateAccountActions(c.path));
    EXPECT_EQ(vt::ReadFile(c.path), c.link ? text : c.text);
  }
  EXPECT_EQ(vt::ReadFile(entry_), text);  // not through the link either
}

// Live: accounts made and removed while the host runs reach the entry,
// also for a profile that did not exist when the host started.
TEST_F(AccountActionsTest, ActionsFollowAccountsAsTheyComeAndGo) {
  MakeApp();
  ASSERT_FALSE(vt::Exists(profile_));
  AccountActions actions(apps_);
  auto lists = [&](const std::string& account) {
    for (const std::string& a : ActionNames(entry_))
      if (a.starts_with(account + " >")) return true;
    return false;
  };
  fs::create_directories(profile_ + "/Default");
  fs::create_directories(profile_ + "/Profile 2");
  EXPECT_TRUE(Spin([&] { return lists("Profile 2"); })) << vt::ReadFile(entry_);
  fs::create_directories(profile_ + "/Profile 3");
  EXPECT_TRUE(Spin([&] { return lists("Profile 3"); })) << vt::ReadFile(entry_);
  fs::remove(profile_ + "/Profile 2");
  EXPECT_TRUE(Spin([&] { return !lists("Profile 2"); })) << vt::ReadFile(entry_);
  EXPECT_THAT(ActionNames(entry_).back(),
              ::testing::EndsWith("\"--velmorant-account=Profile 4\""));

  // The app made again replaces its entry: the new one is followed too.
  MakeApp();
  fs::create_directories(profile_ + "/Profile 9");
  EXPECT_TRUE(Spin([&] { return lists("Profile 9"); })) << vt::ReadFile(entry_);
}

// Each action starts the app's launcher on its account, as a desktop parses
// the entry (GLib), whoever wrote the actions.
TEST_F(AccountActionsTest, ActionsStartTheAppOnTheirAccount) {
  // A runtime whose launcher records its arguments, one a line.
  const std::string bin = tmp_ / "build/bin";
  vt::WriteFile(bin + "/launcher", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$RECORD\"\n");
  vt::WriteFile(bin + "/dockface", "#!/bin/sh\n");
  fs::permissions(bin + "/launcher", fs::perms::owner_all);
  fs::permissions(bin + "/dockface", fs::perms::owner_all);
  vt::WriteFile(tmp_ / "build/VelmorantDockPlugin.docktileplugin/Contents/Info.plist",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                "<key>CFBundleIdentifier</key><string>x</string></dict></plist>\n");
  std::vector<std::string> argv = vt::BundleToolCommand();
  argv.insert(argv.end(), {"--name", "Mail Box 100%", "--url", "http://127.0.0.1:9/", "--icon",
                           tmp_ / "icon.png", "--profile-dir", profile_, "--bundle-id",
                           "com.example.mail", "--bin-dir", bin, "--links", "app"});
  vt::RunOptions o;
  o.env = {{"HOME", home_}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}};
  vt::RunResult made = vt::Run(argv, o);
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  fs::create_directories(profile_ + "/Profile 2");
  ASSERT_TRUE(UpdateAccountActions(entry_));

  struct Case {
    std::string action, argument;
  } cases[] = {{"account-default", "--velmorant-account=Default"},
               {"account-2", "--velmorant-account=Profile 2"},
               {"new-account", "--velmorant-account=Profile 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const std::string record = tmp_ / ("record-" + c.action);
    vt::RunOptions launch;
    launch.env = {{"RECORD", record}, {"DISPLAY", ""}, {"HOME", home_}};
    vt::RunResult r = vt::Run(
        {"/usr/bin/python3", "-c",
         "import sys; from gi.repository import Gio; "
         "Gio.DesktopAppInfo.new_from_filename(sys.argv[1]).launch_action(sys.argv[2], None)",
         entry_, c.action},
        launch);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    ASSERT_TRUE(vt::WaitUntil([&] { return !vt::ReadFile(record).empty(); }));
    EXPECT_EQ(vt::ReadFile(record), c.argument + "\n");
  }
}

}  // namespace
}  // namespace velmorant::dockhost
