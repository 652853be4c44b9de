// End-to-end tests with Debian's Chromium: a bundle made by bundletool/make-bundle,
// a private X server and session bus, a local page server, the DevTools
// endpoint, and a tear-down that leaves no browser behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/page_server.h"
#include "tests/support/png.h"
#include "tests/support/private_bus.h"
#include "tests/support/test_support.h"

namespace velmorant::testing {

using namespace std::chrono_literals;

// Like WaitUntil, for conditions that start a process on every test.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval = 250ms);

// A bundle built by bundletool/make-bundle, started like a desktop would start it.
class BrowserTest : public ::testing::Test {
 protected:
  static constexpr const char* kAppName = "Velmorant E2E";

  void SetUp() override;
  void TearDown() override { EndEverything(); }

  // `configJson`: launcher.json keys on top of what make-bundle fills in.
  // `toolArgs`: further options of the bundle tool.
  void BuildBundle(const std::string& icon = QuadrantPng(256, 256),
                   const std::string& configJson = "{}",
                   // The tests watch and drive the browser's pages over DevTools.
                   const std::vector<std::string>& toolArgs = {"--remote-control"});

  std::map<std::string, std::string> Environment() const;

  RunResult Launch(const std::vector<std::string>& args = {});

  std::string LockFile() const;

  // The pid in the lock file, when it names a live browser on this profile.
  std::optional<pid_t> RecordedBrowser() const;

  // Waits for the launch to record its browser; remembers it for the tear-down.
  pid_t WaitForBrowser();

  // Every live process that runs on this bundle's profile.
  std::vector<ProcessInfo> ProfileProcesses() const;

  std::optional<int> DevToolsPort() const;

  // A DevTools HTTP request; nothing when the endpoint does not answer JSON.
  std::optional<nlohmann::json> DevTools(const std::string& path, bool put = false) const;

  // The open pages ("type": "page") of /json/list.
  std::vector<nlohmann::json> Pages() const;

  std::vector<nlohmann::json> WaitForPages(size_t count, std::chrono::milliseconds deadline = 30s);

  std::string LaunchLog() const;

  // Whether the browser is gone and its lock with it (orphans are reaped late).
  bool BrowserEnded(pid_t pid, std::chrono::milliseconds deadline = 30s);

  // Ends every browser tree (each leads its own session) and every watcher of
  // this test, then waits until they are gone.
  void EndEverything();

  std::string appUrl() const { return server_.url("/app"); }

  TempDir tmp_;
  XvfbServer xvfb_;
  PrivateBus bus_;
  PageServer server_;
  const std::string home_ = tmp_ / "home";
  const std::string apps_ = tmp_ / "apps";
  const std::string profile_ = tmp_ / "profile";
  std::string executable_;
  std::set<pid_t> browsers_;
};

}  // namespace velmorant::testing
