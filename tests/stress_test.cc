// Many activations of one bundle at the same instant, and many launchers
// logging at once across a rotation of the launch log.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/profile_layout.h"
#include "launcher/launch_log.h"
#include "tests/support/bundle_fixture.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

namespace layout = ::velmorant::profile;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;
using ::testing::SizeIs;
using namespace ::velmorant::testing;

constexpr int kActivations = 50;

long long Millis(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A sanitizer build starts each launcher some 25 times slower: the stress
// scales its work down by this much there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 5;
#else
constexpr int kSlowdown = 1;
#endif

// How long the batch may go without a single process ending before the rest
// count as hung. Progress, not the batch's total time, is what is bounded, so
// a loaded machine only makes the batch slower.
constexpr auto kStall = std::chrono::seconds(60);

// Starts every argv at one instant and waits for all of them; once none has
// ended for kStall, those still running count as hung and are killed.
struct Outcome {
  std::vector<int> statuses;  // wait statuses of those that ended
  int hung = 0;
};

Outcome RunTogether(const std::vector<std::vector<std::string>>& argvs,
                    const std::map<std::string, std::string>& env) {
  Gate gate;
  std::set<pid_t> running;
  for (const auto& argv : argvs) running.insert(StartWith(argv, env, [&] { gate.Pass(); }));
  gate.Open();
  Outcome out;
  auto lastProgress = Clock::now();
  while (!running.empty() && Clock::now() - lastProgress < kStall) {
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      if (::waitpid(*it, &status, WNOHANG) == *it) {
        out.statuses.push_back(status);
        it = running.erase(it);
        lastProgress = Clock::now();
      } else {
        ++it;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (pid_t pid : running) {
    ++out.hung;
    testing::KillAndReap(pid);
  }
  return out;
}

// What the bundle holds when the activations arrive.
struct Scene {
  const char* name;
  // Returns the browser already running, or 0.
  std::function<pid_t(const Bundle&)> prepare;
  bool staleRecord;
};

void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

class SimultaneousActivationTest : public ::testing::TestWithParam<Scene> {};

TEST_P(SimultaneousActivationTest, ExactlyOneBrowserAndEveryOtherLauncherHandsOff) {
  constexpr int kRounds = 3;
  const Scene& scene = GetParam();
  OrphanCollector collector;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Bundle b;
    const pid_t running = scene.prepare(b);
    const std::vector<std::string> argv = {b.executable(), "--velmorant-no-activate"};

    const auto t0 = Clock::now();
    const Outcome outcome =
        RunTogether(std::vector<std::vector<std::string>>(kActivations, argv), b.Options().env);
    std::cout << scene.name << " round " << round << ": " << kActivations
              << " activations ended after " << Millis(Clock::now() - t0) << " ms\n";
    EXPECT_EQ(outcome.hung, 0);
    for (int status : outcome.statuses)
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;

    const pid_t browser = b.OnlyBrowser();
    ASSERT_GT(browser, 0) << ::testing::PrintToString(b.LogMessages());
    if (running) {
      EXPECT_EQ(browser, running);
    }
    EXPECT_THAT(b.Records(), SizeIs(1));
    EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(browser));
    const int started = running ? 0 : 1;
    EXPECT_EQ(b.LogCount(LaunchLine(browser)), 1u);
    EXPECT_EQ(b.LogCount(kAlreadyRunning), static_cast<size_t>(kActivations - started));
    // Nothing else: a stale record is reported once, by the one that replaced it.
    EXPECT_THAT(b.LogMessages(), SizeIs(1 + (kActivations - started) + scene.staleRecord));
    OrphanCollector::KillAll();
  }
}

const Scene kScenes[] = {
    // Not even PROFILE_DIR exists.
    {"FreshBundle", [](const Bundle&) { return pid_t{0}; }, false},
    // The winner takes a while over a large Preferences while the others wait
    // for the claim; the next one reads the browser's record at once.
    {"LargeProfile",
     [](const Bundle& b) {
       WriteFile(b.profile() + "/" + layout::kDefaultAccount + "/" + layout::kPreferencesFile,
                 "{\"blob\":\"" + std::string(4 << 20, 'a') + "\"}");
       return pid_t{0};
     },
     false},
    {"StaleRecord",
     [](const Bundle& b) {
       WriteFile(b.lockFile(), std::to_string(EndedPid()));
       return pid_t{0};
     },
     true},
    {"BrowserRunning",
     [](const Bundle& b) {
       EXPECT_EQ(b.Run().exitStatus, 0);
       return b.OnlyBrowser();
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Stress, SimultaneousActivationTest, ::testing::ValuesIn(kScenes),
                         [](const auto& p) { return std::string(p.param.name); });

// Launchers of one bundle, each run many times under a name of its own, so
// that every launch-log line is different, while the log rotates. Lines are
// all of one length, so with appends and rotations serialised the size of the
// last file follows from the count alone: a line written into a file that
// another launcher had just deleted shows up as a line too few. The many
// rotations are the unit test's; this one shows the launcher processes keep
// to it through one.
TEST(LaunchLogStressTest, NoLineTornOrLostAcrossRotation) {
  const int kWriters = 20 / kSlowdown;
  const int kLines = 60 / kSlowdown;
  constexpr long long kLimit = kLaunchLogLimit;  // the launcher runs with the shipped one
  OrphanCollector collector;
  Bundle b;
  ASSERT_EQ(b.Run().exitStatus, 0);
  const pid_t browser = b.OnlyBrowser();
  ASSERT_GT(browser, 0);

  char name[16];
  std::vector<std::vector<std::string>> writers;
  const std::string macos = fs::path(b.executable()).parent_path();
  for (int w = 0; w < kWriters; ++w) {
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "d=$1; shift; for n; do \"$d/$n\" --velmorant-no-activate; done", "sh",
        macos};
    for (int i = 0; i < kLines; ++i) {
      std::snprintf(name, sizeof name, "w%02d-%03d", w, i);
      fs::create_hard_link(b.executable(), macos + "/" + name);
      argv.push_back(name);
    }
    writers.push_back(std::move(argv));
  }

  // The first rotation comes after about a fifth of the lines.
  const long long lineLength =
      static_cast<long long>(std::string("2024-05-01T09:30:00Z [w00-000] \n").size() +
                             std::string(kAlreadyRunning).size());
  const long long prefill = kLimit - lineLength * (kWriters * kLines / 5);
  WriteFile(b.logFile(), std::string(static_cast<size_t>(prefill - 1), '#') + "\n");
  long long size = prefill;
  int rotations = 0;
  for (int n = 0; n < kWriters * kLines; ++n) {
    if (size > kLimit) {
      size = 0;
      ++rotations;
    }
    size += lineLength;
  }
  const long long expectedLines = size / lineLength;

  const auto t0 = Clock::now();
  const Outcome outcome = RunTogether(writers, b.Options().env);
  std::cout << kWriters * kLines << " launches over " << rotations << " rotations took "
            << Millis(Clock::now() - t0) << " ms\n";
  EXPECT_EQ(outcome.hung, 0);
  for (int status : outcome.statuses)
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_THAT(b.Browsers(), ElementsAre(browser));

  const std::string text = ReadFile(b.logFile());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::regex shape(std::string(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[w(\d\d)-(\d\d\d)\] )") +
                         kAlreadyRunning);
  std::map<int, std::set<int>> linesOf;
  long long count = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line); ++count) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << "torn line: " << line;
    EXPECT_TRUE(linesOf[std::stoi(m[1])].insert(std::stoi(m[2])).second) << "repeated: " << line;
  }
  EXPECT_EQ(count, expectedLines);
  // Each launcher ran its names in order, so what it has in the last file is
  // an unbroken run up to its last name.
  for (const auto& [w, lines] : linesOf) {
    EXPECT_EQ(*lines.rbegin(), kLines - 1) << "writer " << w;
    EXPECT_EQ(static_cast<int>(lines.size()), kLines - *lines.begin()) << "writer " << w;
  }
}

}  // namespace
}  // namespace velmorant
