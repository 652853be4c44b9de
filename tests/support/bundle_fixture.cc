/*
 * Sets up a bundle around a fake browser, runs its launcher and reads back what happened. Evidence
 * comes from three places: the files the fake leaves in the records directory, live processes
 * whose arguments name this profile, and the launch log. Run and OnlyBrowser both wait for the
 * launch record before returning, so that later checks see a finished launch. The destructor kills
 * whatever still runs on the profile.
 */
#include "tests/support/bundle_fixture.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/directory.h"
#include "common/profile_layout.h"
#include "tests/support/bundle_layout.h"

namespace velmorant::testing {

std::string LaunchLine(pid_t pid) {
  return "起動しました（ブラウザ " + std::to_string(pid) + "）";
}

std::string StaleLine(const std::string& n) {
  return "前回の起動の記録（" + n + "）は、このアプリのものではないので無視します";
}

// The JSON is joined as plain text: extraConfig must be whole members without a leading comma, and
// the profile path must need no escaping. The profile directory itself is not created here.
Bundle::Bundle(const std::string& extraConfig) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ / "records");
  fs::create_directories(dir_ / "home");
  MakeBundle({.dir = dir_.path(),
              .binDir = BuildDir() + "/bin",
              .launcherJson = R"({"APP_NAME": "Inner", "CHROME_BINARY_NAME": "browser", )"
                              R"("PROFILE_DIR": ")" + profile() + R"(", "HOME_URL": ")" +
                              kHomeUrl + R"(", "PREFS_JSON": "{}", "LOCAL_STATE_JSON": "{}")" +
                              (extraConfig.empty() ? "" : ", " + extraConfig) + "}",
              .browser = FakeBrowser()});
}

// Members are destroyed after this body, so the browsers are killed while the temporary directory
// still exists.
Bundle::~Bundle() {
  for (pid_t pid : Browsers()) ::kill(pid, SIGKILL);
}

void Bundle::InstallBrowser() {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(chromeBin()).parent_path());
  // create_symlink throws if the path is taken, so the check allows a call with the browser
  // already in place.
  if (!Exists(chromeBin())) fs::create_symlink(FakeBrowser(), chromeBin());
}

// Removes the link and not the fake browser it points to.
void Bundle::RemoveBrowser() { std::filesystem::remove(chromeBin()); }

std::string Bundle::FakeBrowser() { return BuildDir() + "/tests/fake_browser"; }

std::string Bundle::lockFile() const { return profile() + "/" + profile::kLockFile; }

RunOptions Bundle::Options(const std::map<std::string, std::string>& fake) const {
  RunOptions o;
  o.env = {{"HOME", home()},
           {"FAKE_BROWSER_DIR", dir_ / "records"},
           {"FAKE_BROWSER_EXIT", ""},
           {"FAKE_BROWSER_TITLE", ""},
           {"DISPLAY", ""}};
  // Entries from the caller come last and replace the defaults, HOME included.
  for (const auto& [k, v] : fake) o.env[k] = v;
  return o;
}

RunResult Bundle::Run(std::vector<std::string> args,
                      const std::map<std::string, std::string>& fake) const {
  args.insert(args.begin(), executable());
  RunResult r = testing::Run(args, Options(fake));
  // Waits even when the launcher failed, and a missing record fails the test without discarding
  // the result.
  EXPECT_TRUE(WaitForLaunchRecord(profile()));
  return r;
}

std::map<pid_t, std::vector<std::string>> Bundle::Records() const {
  std::map<pid_t, std::vector<std::string>> out;
  const std::vector<std::string> names =
      ListDirectory(dir_ / "records").value_or(std::vector<std::string>{});
  for (const std::string& name : names) {
    // Such names must be skipped explicitly: std::stoi would read "41.tmp" as 41 and file it as
    // the record of pid 41.
    if (name.ends_with(".tmp")) continue;
    out[std::stoi(name)] = SplitNul(ReadFile(dir_ / ("records/" + name)));
  }
  return out;
}

std::vector<pid_t> Bundle::Browsers() const {
  std::vector<pid_t> out;
  for (const ProcessInfo& p : ListProcesses())
    if (HasArgument(p, "--user-data-dir=" + profile())) out.push_back(p.pid);
  return out;
}

std::vector<std::string> Bundle::LogMessages() const {
  std::vector<std::string> out;
  std::string text = ReadFile(logFile());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts; pos then becomes size + 1, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    const std::string tag = " [X] ";
    size_t at = line.find(tag);
    // A line such as "10:00 [X] started" becomes "started"; a line without the tag is kept whole.
    out.push_back(at == std::string::npos ? line : line.substr(at + tag.size()));
    pos = end + 1;
  }
  return out;
}

size_t Bundle::LogCount(const std::string& message) const {
  std::vector<std::string> m = LogMessages();
  return static_cast<size_t>(std::count(m.begin(), m.end(), message));
}

// Returns -1 after a failed expectation if there is not exactly one browser. Callers must not pass
// that to kill, where -1 addresses every process the caller may signal.
pid_t Bundle::OnlyBrowser() const {
  // A process still inside exec shows an empty argument record for a moment.
  std::vector<pid_t> browsers;
  WaitUntil([&] { return !(browsers = Browsers()).empty(); });
  EXPECT_THAT(browsers, ::testing::SizeIs(1));
  if (browsers.size() != 1) return -1;
  // The process can be listed before the fake has written its record, so Records() is polled for
  // this pid as well.
  EXPECT_TRUE(WaitUntil([&] { return Records().count(browsers[0]) == 1; }));
  EXPECT_TRUE(WaitForLaunchRecord(profile()));
  return browsers[0];
}

}  // namespace velmorant::testing
