// A temporary bundle X.app whose executable is a copy of the launcher and
// whose inner browser is the recording fake; HOME, the fake's records and the
// profile live beside it.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/directory.h"
#include "tests/support/bundle_layout.h"
#include "tests/support/test_support.h"

namespace velmorant::testing {

inline constexpr char kHomeUrl[] = "https://example.com/";
inline constexpr char kAlreadyRunning[] = "すでに起動しているので、窓を前に出して終わります";

inline std::vector<std::string> SplitNul(const std::string& bytes) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t nul = bytes.find('\0', pos);
    if (nul == std::string::npos) nul = bytes.size();
    out.push_back(bytes.substr(pos, nul - pos));
    pos = nul + 1;
  }
  return out;
}

inline std::string LaunchLine(pid_t pid) {
  return "起動しました（ブラウザ " + std::to_string(pid) + "）";
}

inline std::string StaleLine(const std::string& n) {
  return "前回の起動の記録（" + n + "）は、このアプリのものではないので無視します";
}

class Bundle {
 public:
  // `extraConfig`: further members of launcher.json, e.g. R"("RESTORE_SESSION": true)".
  explicit Bundle(const std::string& extraConfig = "") {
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

  ~Bundle() {
    for (pid_t pid : Browsers()) ::kill(pid, SIGKILL);
  }

  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  void InstallBrowser() {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(chromeBin()).parent_path());
    if (!Exists(chromeBin())) fs::create_symlink(FakeBrowser(), chromeBin());
  }
  void RemoveBrowser() { std::filesystem::remove(chromeBin()); }

  static std::string FakeBrowser() { return BuildDir() + "/tests/fake_browser"; }

  std::string dir() const { return dir_.path(); }
  std::string executable() const { return dir_ / "X.app/Contents/MacOS/X"; }
  std::string chromeBin() const {
    return dir_ / "X.app/Contents/Resources/Inner.app/Contents/MacOS/browser";
  }
  std::string home() const { return dir_ / "home"; }
  std::string profile() const { return dir_ / "profile"; }
  std::string lockFile() const { return profile() + "/.launcher.lock"; }
  std::string logFile() const { return home() + "/Library/Logs/Velmorant/launch.log"; }
  // The browser's output: the fixture's bundle has no identifier, so it is
  // named after the executable.
  std::string browserLogFile() const { return home() + "/Library/Logs/Velmorant/browser-X.log"; }

  // `fake`: FAKE_BROWSER_* switches of the browsers this run starts.
  RunOptions Options(const std::map<std::string, std::string>& fake = {}) const {
    RunOptions o;
    o.env = {{"HOME", home()},
             {"FAKE_BROWSER_DIR", dir_ / "records"},
             {"FAKE_BROWSER_EXIT", ""},
             {"FAKE_BROWSER_TITLE", ""},
             {"DISPLAY", ""}};
    for (const auto& [k, v] : fake) o.env[k] = v;
    return o;
  }

  // Runs the launcher and waits until its launch is complete (its record written).
  RunResult Run(std::vector<std::string> args = {},
                const std::map<std::string, std::string>& fake = {}) const {
    args.insert(args.begin(), executable());
    RunResult r = testing::Run(args, Options(fake));
    EXPECT_TRUE(WaitForLaunchRecord(profile()));
    return r;
  }

  // Every recorded start of the fake: pid → argv.
  std::map<pid_t, std::vector<std::string>> Records() const {
    std::map<pid_t, std::vector<std::string>> out;
    const std::vector<std::string> names =
        ListDirectory(dir_ / "records").value_or(std::vector<std::string>{});
    for (const std::string& name : names) {
      if (name.ends_with(".tmp")) continue;
      out[std::stoi(name)] = SplitNul(ReadFile(dir_ / ("records/" + name)));
    }
    return out;
  }

  // Live processes started on this bundle's profile, titled ones included.
  std::vector<pid_t> Browsers() const {
    namespace fs = std::filesystem;
    const std::string userDataDir = "--user-data-dir=" + profile();
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename();
      if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
      const pid_t pid = std::stoi(name);
      for (const std::string& arg : SplitNul(ReadFile("/proc/" + name + "/cmdline"))) {
        if ((" " + arg + " ").find(" " + userDataDir + " ") != std::string::npos &&
            ProcessAlive(pid)) {
          out.push_back(pid);
          break;
        }
      }
    }
    return out;
  }

  // Launch-log messages, without time stamp and executable name.
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> out;
    std::string text = ReadFile(logFile());
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      const std::string tag = " [X] ";
      size_t at = line.find(tag);
      out.push_back(at == std::string::npos ? line : line.substr(at + tag.size()));
      pos = end + 1;
    }
    return out;
  }

  size_t LogCount(const std::string& message) const {
    std::vector<std::string> m = LogMessages();
    return static_cast<size_t>(std::count(m.begin(), m.end(), message));
  }

  // The single browser this bundle runs, once its record has been written.
  pid_t OnlyBrowser() const {
    // A process still inside exec shows an empty argument record for a moment.
    std::vector<pid_t> browsers;
    WaitUntil([&] { return !(browsers = Browsers()).empty(); });
    EXPECT_THAT(browsers, ::testing::SizeIs(1));
    if (browsers.size() != 1) return -1;
    EXPECT_TRUE(WaitUntil([&] { return Records().count(browsers[0]) == 1; }));
    EXPECT_TRUE(WaitForLaunchRecord(profile()));
    return browsers[0];
  }

 private:
  TempDir dir_;
};

}  // namespace velmorant::testing
