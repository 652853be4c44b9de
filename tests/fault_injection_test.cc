// The launcher under faults: killed at random moments while it rewrites a large
// profile, facing a profile it cannot write, and outliving a browser that was
// killed.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "common/directory.h"
#include "common/profile_layout.h"
#include "tests/support/bundle_fixture.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

namespace layout = ::velmorant::profile;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace ::velmorant::testing;

// A fixed home page and quit confirmation make the patch touch "session",
// the top level and Local State too.
constexpr char kConfig[] =
    R"("PREFS_PATCH_HOMEPAGE": "https://example.com/home", "CONFIRM_TO_QUIT": true)";
const std::string kAccounts[] = {layout::kDefaultAccount, std::string(layout::kAccountPrefix) + "1",
                                  std::string(layout::kAccountPrefix) + "2",
                                  std::string(layout::kAccountPrefix) + "3"};

// About a megabyte of settings in the shapes a long-used profile has: many
// per-site entries, non-ASCII text, escapes, numbers of every kind.
std::string LargePreferences(int account) {
  nlohmann::ordered_json sites = nlohmann::ordered_json::object();
  for (int i = 0; i < 5200; ++i) {
    sites["https://site" + std::to_string(i) + ".example:443,*"] = {
        {"last_modified", std::to_string(13344473600000000LL + i * 977 + account)},
        {"setting",
         {{"lastEngagementTime", 1.3344473600123e16 + i},
          {"rawScore", (i % 997) / 7.0},
          {"pointsAddedToday", -i},
          {"title", "サイト \"" + std::to_string(i) + "\" \\ é\t"}}}};
  }
  nlohmann::ordered_json doc = {
      {"account_values", {{"index", account}, {"flags", {true, false, nullptr, 1e-7}}}},
      {"browser",
       {{"has_seen_welcome_page", false},
        {"window_placement",
         {{"left", 10}, {"top", 20}, {"right", 900}, {"bottom", 700}, {"maximized", true}}}}},
      {"profile",
       {{"exit_type", "Crashed"},
        {"exited_cleanly", false},
        {"content_settings", {{"exceptions", {{"site_engagement", sites}}}}}}},
      {"session",
       {{"restore_on_startup", 4}, {"startup_urls", {"https://a.example/"}}, {"kept", 1}}},
  };
  return doc.dump();
}

std::string LargeLocalState() {
  nlohmann::ordered_json histograms = nlohmann::ordered_json::array();
  for (int i = 0; i < 2500; ++i)
    histograms.push_back({{"name", "Metric." + std::to_string(i)}, {"buckets", {i, i * 2, -i}}});
  nlohmann::ordered_json doc = {
      {"browser", {{"enabled_labs_experiments", nlohmann::ordered_json::array()}}},
      {"profile", {{"info_cache", {{layout::kDefaultAccount, {{"name", "個人"}}}}}}},
      {"user_experience_metrics", {{"stability", histograms}}},
  };
  return doc.dump();
}

bool ParsesAsObject(const std::string& text) {
  try {
    return nlohmann::json::parse(text).is_object();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole file, empty when missing; fast enough for megabytes every round.
std::string Bytes(const std::string& path) { return ReadWholeFile(path).value_or(""); }

// A file the launcher rewrites: its bytes before a launch and after an
// uninterrupted one.
struct ProfileFile {
  std::string path;
  std::string before;
  std::string after;
};

// Several accounts with large Preferences, a large Local State, Bookmarks and
// a lock file naming a process that has ended.
class LargeProfile {
 public:
  explicit LargeProfile(const Bundle& b) : profile_(b.profile()) {
    for (int i = 0; i < static_cast<int>(std::size(kAccounts)); ++i)
      files_.push_back({profile_ + "/" + kAccounts[i] + "/" + layout::kPreferencesFile,
                        LargePreferences(i), ""});
    files_.push_back({profile_ + "/" + layout::kLocalStateFile, LargeLocalState(), ""});
    lockBefore_ = std::to_string(EndedPid());
    WriteFile(profile_ + "/" + layout::kDefaultAccount + "/" + layout::kBookmarksFile, "{}");
    Restore();
  }

  const std::vector<ProfileFile>& files() const { return files_; }
  const std::string& lockBefore() const { return lockBefore_; }
  std::string lockFile() const { return profile_ + "/" + layout::kLockFile; }

  // Takes the current bytes as what a launch makes of the files.
  void RecordAfter() {
    for (ProfileFile& f : files_) f.after = Bytes(f.path);
  }

  // Puts back every file that changed and removes the temporaries a killed
  // write left behind; returns how many there were.
  int Restore() {
    for (const ProfileFile& f : files_)
      if (Bytes(f.path) != f.before) WriteFile(f.path, f.before);
    if (ReadFile(lockFile()) != lockBefore_) WriteFile(lockFile(), lockBefore_);
    int leftovers = 0;
    for (const std::string& dir : Directories()) {
      for (const std::string& name : ListDirectory(dir).value_or(std::vector<std::string>{})) {
        if (IsTemporary(name)) {
          fs::remove(dir + "/" + name);
          ++leftovers;
        }
      }
    }
    return leftovers;
  }

  std::vector<std::string> Temporaries() const {
    std::vector<std::string> out;
    for (const std::string& dir : Directories())
      for (const std::string& name : ListDirectory(dir).value_or(std::vector<std::string>{}))
        if (IsTemporary(name)) out.push_back(dir + "/" + name);
    return out;
  }

 private:
  // The atomic write's temporary: "." + the target's name + "." + six characters.
  static bool IsTemporary(const std::string& name) {
    static const std::regex shape(R"(\.(Preferences|Local State|\.launcher\.lock)\.\w{6})");
    return std::regex_match(name, shape);
  }

  std::vector<std::string> Directories() const {
    std::vector<std::string> dirs = {profile_};
    for (const std::string& a : kAccounts) dirs.push_back(profile_ + "/" + a);
    return dirs;
  }

  std::string profile_;
  std::vector<ProfileFile> files_;
  std::string lockBefore_;
};

// Each profile file is the old or the new complete file: an empty string,
// or a description of what is wrong with each one that is neither.
std::string TornFiles(const LargeProfile& p, int* rewritten) {
  std::string problems;
  *rewritten = 0;
  for (const ProfileFile& f : p.files()) {
    const std::string now = Bytes(f.path);
    if (now == f.after) ++*rewritten;
    if (now == f.before || now == f.after) continue;
    problems += f.path + ": " + std::to_string(now.size()) + " bytes, " +
                (ParsesAsObject(now) ? "a JSON object" : "not a JSON object") +
                ", neither the old nor the patched file\n";
  }
  return problems;
}

std::chrono::microseconds Micros(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d);
}

TEST(FaultInjectionTest, KilledAtRandomMomentsLeavesEveryFileOldOrNew) {
  constexpr int kRounds = 300;
  const auto started = Clock::now();
  OrphanCollector collector;
  ASSERT_TRUE(collector.ok());
  Bundle b(kConfig);
  LargeProfile profile(b);
  const RunOptions options = b.Options({{"FAKE_BROWSER_DIR", ""}});

  // Uninterrupted launches give the patched bytes and the length of the window
  // in which to kill: the median of the last few, taken again now and then,
  // since other tests may load the machine more or less as this one runs.
  std::vector<Clock::duration> recent;
  Clock::duration window{};
  const auto measure = [&] {
    profile.Restore();
    const auto t0 = Clock::now();
    const pid_t launcher = Start({b.executable()}, options);
    int status = 0;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    recent.push_back(Clock::now() - t0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (profile.files().front().after.empty()) profile.RecordAfter();
    for (const ProfileFile& f : profile.files()) {
      ASSERT_NE(f.after, f.before) << f.path;
      ASSERT_EQ(Bytes(f.path), f.after) << "the patch is not deterministic: " << f.path;
    }
    OrphanCollector::KillAll();
    if (recent.size() > 5) recent.erase(recent.begin());
    std::vector<Clock::duration> sorted = recent;
    std::sort(sorted.begin(), sorted.end());
    window = sorted[sorted.size() / 2];
  };
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(measure());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::map<int, int> roundsByFilesRewritten;
  int killedMidWrite = 0;
  int completed = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (round % 25 == 24) {
      ASSERT_NO_FATAL_FAILURE(measure());
    }
    killedMidWrite += profile.Restore() > 0;
    const pid_t launcher = Start({b.executable()}, options);
    std::uniform_int_distribution<long> delayUs(0, Micros(window).count() * 11 / 10);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(launcher, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
      ++completed;
    } else {
      ASSERT_EQ(WTERMSIG(status), SIGKILL) << "round " << round;
    }

    int rewritten = 0;
    const std::string torn = TornFiles(profile, &rewritten);
    ASSERT_EQ(torn, "") << "round " << round;
    ++roundsByFilesRewritten[rewritten];

    ASSERT_TRUE(Exists(profile.lockFile())) << "round " << round;
    const std::string lock = ReadFile(profile.lockFile());
    ASSERT_TRUE(AllDigits(lock)) << "round " << round << ": lock holds \"" << lock << "\"";
    if (lock != profile.lockBefore() && lock != std::to_string(launcher)) {
      std::vector<pid_t> browsers = b.Browsers();
      ASSERT_THAT(browsers, ElementsAre(std::stoi(lock))) << "round " << round;
    }
    OrphanCollector::KillAll();
  }
  killedMidWrite += profile.Restore() > 0;

  // Kills that left some files rewritten and others not landed inside the
  // patching; without them the rounds would prove little.
  int midPatch = 0;
  std::string histogram;
  for (const auto& [n, rounds] : roundsByFilesRewritten) {
    histogram += " " + std::to_string(n) + ":" + std::to_string(rounds);
    if (n > 0 && n < static_cast<int>(profile.files().size())) midPatch += rounds;
  }
  size_t bytes = 0;
  for (const ProfileFile& f : profile.files()) bytes += f.before.size();
  std::cout << bytes << " bytes of profile files; last launch window " << Micros(window).count()
            << " us; " << kRounds << " rounds; files rewritten per round" << histogram << "; "
            << killedMidWrite << " killed inside a write; " << completed << " completed; "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
            << " ms\n";
  EXPECT_GT(midPatch, 0);

  // After all that, a launch goes through as usual.
  RunResult r = b.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const pid_t browser = b.OnlyBrowser();
  EXPECT_EQ(ReadFile(profile.lockFile()), std::to_string(browser));
  for (const ProfileFile& f : profile.files()) EXPECT_EQ(ReadFile(f.path), f.after) << f.path;
}

// A profile the launcher may not write: every write fails in its own way.
struct Refusal {
  const char* name;
  // Prepares the profile (after it holds its files); false: not possible here.
  std::function<bool(const Bundle&)> refuse;
  // Runs in the launcher's process before exec.
  std::function<void()> inLauncher;
  // Whether the small lock record can still be written.
  bool lockWritable;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// Without CAP_DAC_OVERRIDE and friends root is held to the permission bits
// like any owner; the capability bounding set is what an exec'd root gets.
void DropCapabilities() {
  for (int cap = 0; cap <= CAP_LAST_CAP; ++cap) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

void MakeReadOnly(const std::string& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0555));
  fs::permissions(dir, fs::perms(0555));
}

// Mounts are made in a mount namespace of the test's own.
bool PrivateMounts() {
  static const bool ok = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ok;
}

// Moves the profile onto a fresh mount, then remounts it as the flags say.
bool RemountProfile(const Bundle& b, const std::string& tmpfsOptions, unsigned long flags) {
  if (!PrivateMounts()) return false;
  const std::string saved = b.dir() + "/profile.saved";
  fs::rename(b.profile(), saved);
  fs::create_directory(b.profile());
  if (::mount("tmpfs", b.profile().c_str(), "tmpfs", 0, tmpfsOptions.c_str()) != 0) return false;
  fs::copy(saved, b.profile(), fs::copy_options::recursive);
  if (flags &&
      ::mount(nullptr, b.profile().c_str(), nullptr, MS_REMOUNT | flags, tmpfsOptions.c_str()) != 0)
    return false;
  return true;
}

// Fills what is left of the file system with a file that is no profile file.
void FillUp(const std::string& dir) {
  FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
  if (!f) return;
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  std::fclose(f);
}

class RefusedWritesTest : public ::testing::TestWithParam<Refusal> {
 protected:
  // Fails harmlessly where nothing was mounted.
  void TearDown() override { ::umount2(bundle_.profile().c_str(), MNT_DETACH); }
  Bundle bundle_{kConfig};
};

TEST_P(RefusedWritesTest, LeaveEveryFileIntactAndStillStartTheBrowser) {
  const Refusal& c = GetParam();
  OrphanCollector collector;
  const Bundle& b = bundle_;
  LargeProfile profile(b);
  if (!c.refuse(b)) GTEST_SKIP() << "mounts are not permitted here";

  const pid_t launcher = StartWith({b.executable()}, b.Options().env, c.inLauncher);
  const std::optional<int> status = WaitForExitWithin(launcher, std::chrono::seconds(30));
  ASSERT_TRUE(status) << "the launcher hangs";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;

  const pid_t browser = b.OnlyBrowser();
  ASSERT_GT(browser, 0);
  // Without a claim file (a read-only profile has none) nothing tells when
  // the rest of the launch is done but its log line.
  EXPECT_TRUE(WaitUntil([&] { return b.LogCount(LaunchLine(browser)) == 1; }));
  for (const ProfileFile& f : profile.files()) EXPECT_EQ(ReadFile(f.path), f.before) << f.path;
  EXPECT_EQ(ReadFile(profile.lockFile()),
            c.lockWritable ? std::to_string(browser) : profile.lockBefore());
  EXPECT_THAT(profile.Temporaries(), IsEmpty());
  EXPECT_THAT(b.LogMessages(), ElementsAre(StaleLine(profile.lockBefore()), LaunchLine(browser)));
}

const Refusal kRefusals[] = {
    // Root ignores permission bits unless it has dropped its capabilities.
    {"ReadOnlyDirectories",
     [](const Bundle& b) {
       MakeReadOnly(b.profile());
       return true;
     },
     [] {
       if (::geteuid() == 0) DropCapabilities();
     },
     false},
    // A file-size limit lets the lock record through but no profile file.
    {"FileSizeLimit", [](const Bundle&) { return true; },
     [] {
       const struct rlimit limit = {64 * 1024, 64 * 1024};
       ::setrlimit(RLIMIT_FSIZE, &limit);
     },
     true},
    {"ReadOnlyMount",
     [](const Bundle& b) { return RemountProfile(b, "size=16m,mode=0700", MS_RDONLY); },
     {},
     false},
    {"FullFileSystem",
     [](const Bundle& b) {
       if (!RemountProfile(b, "size=6m,mode=0700", 0)) return false;
       FillUp(b.profile());
       return true;
     },
     {},
     false},
};

INSTANTIATE_TEST_SUITE_P(Faults, RefusedWritesTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& p) { return std::string(p.param.name); });

// The lock clean-up watcher of a killed browser, a child of the test once the
// launcher has gone.
pid_t LockWatcherOf(pid_t browser) {
  const std::string test = "kill -0 " + std::to_string(browser) + " ";
  for (pid_t pid : ChildProcesses()) {
    const std::vector<std::string> args =
        SplitNul(ReadFile("/proc/" + std::to_string(pid) + "/cmdline"));
    if (args.size() == 3 && args[0] == "/bin/sh" && args[2].find(test) != std::string::npos)
      return pid;
  }
  return -1;
}

bool IsZombie(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

// Whether the test reaps the killed browser at once (it is the reaper of the
// launcher's orphans) or leaves that to PID 1, which does it late here.
class KilledBrowserTest : public ::testing::TestWithParam<bool> {};

TEST_P(KilledBrowserTest, LeavesNoLockAndTheNextLaunchStartsNormally) {
  const bool testReaps = GetParam();
  std::optional<OrphanCollector> collector;
  if (testReaps) collector.emplace();
  Bundle b;
  RunResult first = b.Run();
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  const pid_t browser = b.OnlyBrowser();
  ASSERT_GT(browser, 0);

  ::kill(browser, SIGKILL);
  if (testReaps) {
    ASSERT_EQ(::waitpid(browser, nullptr, 0), browser);
  }
  const auto killed = Clock::now();
  // The watcher tests once a second; an orphan that PID 1 has not reaped yet
  // still answers that test.
  EXPECT_TRUE(WaitUntil([&] { return !Exists(b.lockFile()); },
                        testReaps ? std::chrono::seconds(3) : std::chrono::seconds(15)));
  std::cout << "lock removed "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count()
            << " ms after the browser was " << (testReaps ? "reaped" : "killed") << "\n";

  RunResult next = b.Run();
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  const pid_t nextBrowser = b.OnlyBrowser();
  EXPECT_NE(nextBrowser, browser);
  EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(nextBrowser));
  EXPECT_THAT(b.LogMessages(), ElementsAre(LaunchLine(browser), LaunchLine(nextBrowser)));
}

INSTANTIATE_TEST_SUITE_P(Faults, KilledBrowserTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "ReapedAtOnce" : "ReapedByInit"; });

TEST(KilledBrowserRelaunchTest, LaunchBeforeTheCleanUpTakesOverAndKeepsItsRecord) {
  OrphanCollector collector;
  Bundle b;
  ASSERT_EQ(b.Run().exitStatus, 0);
  const pid_t browser = b.OnlyBrowser();
  ASSERT_GT(browser, 0);
  // The watchers start once the record is written, and become our children
  // once the process that started them has ended.
  pid_t watcher = -1;
  ASSERT_TRUE(WaitUntil([&] { return (watcher = LockWatcherOf(browser)) > 0; }));

  // Left unreaped, the killed browser still answers kill 0, as an orphan does
  // until PID 1 gets to it.
  ::kill(browser, SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return IsZombie(browser); }));
  RunResult r = b.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const pid_t nextBrowser = b.OnlyBrowser();
  EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(nextBrowser));
  EXPECT_THAT(b.LogMessages(), ElementsAre(LaunchLine(browser), StaleLine(std::to_string(browser)),
                                           LaunchLine(nextBrowser)));

  // The old watcher ends once its browser is gone and leaves the new record.
  ASSERT_EQ(::waitpid(browser, nullptr, 0), browser);
  EXPECT_TRUE(WaitForExitWithin(watcher, std::chrono::seconds(5)));
  EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(nextBrowser));
}

// A record that survived a restart may name the pid the new launcher got.
TEST(StaleRecordTest, RecordNamingTheLauncherItselfIsStale) {
  OrphanCollector collector;
  Bundle b;
  fs::create_directories(b.profile());
  Gate gate;
  const pid_t launcher =
      StartWith({b.executable(), "--velmorant-no-activate"}, b.Options().env, [&] { gate.Pass(); });
  WriteFile(b.lockFile(), std::to_string(launcher));
  gate.Open();
  const std::optional<int> status = WaitForExitWithin(launcher, std::chrono::seconds(30));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

  const pid_t browser = b.OnlyBrowser();
  ASSERT_GT(browser, 0);
  EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(browser));
  EXPECT_THAT(b.LogMessages(),
              ElementsAre(StaleLine(std::to_string(launcher)), LaunchLine(browser)));
}

// Starts the bundle's launcher with an empty /proc in a mount namespace of its own.
pid_t StartLauncherWithoutProc(const Bundle& b) {
  return StartWith({b.executable(), "--velmorant-no-activate"}, b.Options().env, [] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/proc", "tmpfs", 0, "size=16k") != 0)
      ::_exit(126);
  });
}

// With no /proc in its mount namespace the launcher cannot start its own
// executable again to finish the launch; the process it started for that
// finishes it instead.
TEST(HandOverFaultTest, LaunchIsFinishedWhenTheLauncherCannotBeStartedAgain) {
  OrphanCollector collector;
  Bundle b;
  const pid_t launcher = StartLauncherWithoutProc(b);
  const std::optional<int> status = WaitForExitWithin(launcher, std::chrono::seconds(30));
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_TRUE(WaitForLaunchRecord(b.profile()));

  const pid_t browser = b.OnlyBrowser();
  ASSERT_GT(browser, 0);
  EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(browser));
  EXPECT_THAT(b.LogMessages(), ElementsAre(LaunchLine(browser)));
}

}  // namespace
}  // namespace velmorant

namespace velmorant {
namespace {

using namespace ::velmorant::testing;

// A click on a running app that cannot read the record or examine the
// browser (too few descriptors) must not take that for "nothing runs": it
// hands off, or ends with status 1 and says why, never a second browser.
TEST(ResourceFaultTest, TooFewDescriptorsNeverStartASecondBrowser) {
  Bundle b;
  ASSERT_EQ(b.Run().exitStatus, 0);
  const pid_t browser = b.OnlyBrowser();
  ASSERT_GT(browser, 0);
  for (const int limit : {4, 5, 6, 8}) {
    SCOPED_TRACE("descriptors: " + std::to_string(limit));
    const size_t refusals = b.LogCount("起動の記録「" + b.lockFile() +
                                       "」を読めないので、ブラウザを起動しません: Too many open files");
    RunResult r = velmorant::testing::Run(
        // Descriptors the test inherited would take the few numbers left.
        {"/bin/sh", "-c",
         "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n " + std::to_string(limit) +
             "; exec \"$0\" \"$@\"",
         b.executable(), "--velmorant-no-activate"},
        b.Options());
    EXPECT_TRUE(WaitForLaunchRecord(b.profile()));
    EXPECT_EQ(b.Browsers(), std::vector<pid_t>{browser});
    EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(browser));
    // At the tightest limit the record cannot be read: a launch that took that
    // for "no app running" would start a second browser.
    if (limit == 4 || r.exitStatus != 0) {
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_NE(r.err.find("を読めないので、ブラウザを起動しません"), std::string::npos) << r.err;
      EXPECT_EQ(b.LogCount("起動の記録「" + b.lockFile() +
                           "」を読めないので、ブラウザを起動しません: Too many open files"),
                refusals + 1);
    }
  }
}

// Without /proc the running browser cannot be examined: a later click trusts
// the live pid of the user's own record, says so in the launch log, and hands
// off instead of starting a second browser.
TEST(ResourceFaultTest, WithoutProcALaterClickHandsOff) {
  Bundle b;
  ASSERT_EQ(b.Run().exitStatus, 0);
  const pid_t browser = b.OnlyBrowser();
  ASSERT_GT(browser, 0);
  const pid_t launcher = StartLauncherWithoutProc(b);
  const std::optional<int> status = WaitForExitWithin(launcher, std::chrono::seconds(30));
  ASSERT_TRUE(status);
#ifndef __SANITIZE_ADDRESS__
  // A sanitizer build's leak check at exit needs /proc (its options too), so
  // there only what the launcher did is checked.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
#endif
  EXPECT_EQ(b.Browsers(), std::vector<pid_t>{browser});
  EXPECT_EQ(b.LogCount("起動の記録のプロセス（" + std::to_string(browser) +
                       "）を確かめられないので、起動中のアプリとみなします: No such file or directory"),
            1u);
  EXPECT_EQ(b.LogCount("すでに起動しているので、窓を前に出して終わります"), 1u);
}

}  // namespace
}  // namespace velmorant
