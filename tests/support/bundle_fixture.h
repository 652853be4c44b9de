// A temporary bundle X.app whose executable is a copy of the launcher and
// whose inner browser is the recording fake; HOME, the fake's records and the
// profile live beside it.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace velmorant::testing {

inline constexpr char kHomeUrl[] = "https://example.com/";
inline constexpr char kAlreadyRunning[] = "すでに起動しているので、窓を前に出して終わります";

std::string LaunchLine(pid_t pid);
std::string StaleLine(const std::string& n);

class Bundle {
 public:
  // `extraConfig`: further members of launcher.json, e.g. R"("RESTORE_SESSION": true)".
  explicit Bundle(const std::string& extraConfig = "");
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  void InstallBrowser();
  void RemoveBrowser();

  static std::string FakeBrowser();

  std::string dir() const { return dir_.path(); }
  std::string executable() const { return dir_ / "X.app/Contents/MacOS/X"; }
  std::string chromeBin() const {
    return dir_ / "X.app/Contents/Resources/Inner.app/Contents/MacOS/browser";
  }
  std::string home() const { return dir_ / "home"; }
  std::string profile() const { return dir_ / "profile"; }
  std::string lockFile() const;
  std::string logFile() const { return home() + "/Library/Logs/Velmorant/launch.log"; }
  // The browser's output: the fixture's bundle has no identifier, so it is
  // named after the executable.
  std::string browserLogFile() const { return home() + "/Library/Logs/Velmorant/browser-X.log"; }

  // `fake`: FAKE_BROWSER_* switches of the browsers this run starts.
  RunOptions Options(const std::map<std::string, std::string>& fake = {}) const;

  // Runs the launcher and waits until its launch is complete (its record written).
  RunResult Run(std::vector<std::string> args = {},
                const std::map<std::string, std::string>& fake = {}) const;

  // Every recorded start of the fake: pid → argv.
  std::map<pid_t, std::vector<std::string>> Records() const;

  // Live processes started on this bundle's profile, titled ones included.
  std::vector<pid_t> Browsers() const;

  // Launch-log messages, without time stamp and executable name.
  std::vector<std::string> LogMessages() const;
  size_t LogCount(const std::string& message) const;

  // The single browser this bundle runs, once its record has been written.
  pid_t OnlyBrowser() const;

 private:
  TempDir dir_;
};

}  // namespace velmorant::testing
