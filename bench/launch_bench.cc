// The three launches a click can cause, each against the least a program
// can do in its place (floor_spawn, floor_handoff: C, libc only).
#include "bench/subjects.h"

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/profile_layout.h"
#include "tests/support/process.h"

namespace velmorant::bench {
namespace fs = std::filesystem;
namespace {

const char kTarget[] = "≤ 1.5×";

// An empty profileRoot means the recipe's own location. Any other root is labelled tmpfs without a
// look at its file system, so the caller must pass one that is.
std::string Where(const std::string& profileRoot) {
  return profileRoot.empty() ? "" : ", profile on tmpfs";
}

BundleRecipe RecipeAt(const Settings& s, const Fixtures& f, const std::string& name,
                      const std::string& profileRoot) {
  // The suffix keeps the two variants from sharing a bundle: Warm with a root becomes WarmTmpfs,
  // with its profile in the root's Warm directory.
  BundleRecipe recipe = Recipe(s, f, name + (profileRoot.empty() ? "" : "Tmpfs"));
  if (!profileRoot.empty()) recipe.profileDir = profileRoot + "/" + name;
  return recipe;
}

// The launcher's time over the floor's, so lower is better: 3 ms against 2 ms is exactly 1.5 and
// passes. With valid false the row says no whatever the ratio.
void AddRatioRow(Report& report, const std::string& name, const Samples& ours,
                 const std::string& floorName, const Samples& theirs, bool valid = true) {
  const double ratio = ours.medianMs() / theirs.medianMs();
  report.Add({name, Status(ours, ours.spread()), floorName, Status(theirs, theirs.spread()),
              Times(ratio), kTarget, ratio <= 1.5 && valid ? "yes" : "no"});
}

}  // namespace

void FreshLaunch(const Settings& s, const Fixtures& f, Report& report,
                 const std::string& profileRoot) {
  Progress("fresh launch" + Where(profileRoot));
  const Bundle b = MakeBundle(RecipeAt(s, f, "Fresh", profileRoot));
  // Runs before the launches of both sides: the first launch creates the profile, so without this
  // the later ones would be warm launches.
  const auto clean = [&] {
    fs::remove_all(b.profileDir);
    Sync();
  };
  const auto env = BaseEnv(s);
  Side launcher{clean, nullptr,
                [&](int) { return RunLauncher({{b.executable}, env}, b.profileDir); }};
  Side floor{clean, [&](int) { return Command{{s.benchBin() + "/floor_spawn", b.innerBrowser}, env}; }};
  auto [ours, theirs] = Interleave(s, launcher, floor);
  AddRatioRow(report, "fresh launch (empty profile, default configuration" + Where(profileRoot) + ")",
              ours, "floor: posix_spawn of the browser only", theirs);
  if (profileRoot.empty())
    report.Add({"peak memory: launcher, fresh launch", MiB(ours.medianRss()), "floor program",
                MiB(theirs.medianRss()), "", "", ""});
}

// A launch after the browser has quit: the profile of the last launch, with
// nothing in it to change.
void WarmLaunch(const Settings& s, const Fixtures& f, Report& report,
                const std::string& profileRoot) {
  Progress("warm launch" + Where(profileRoot));
  const Bundle b = MakeBundle(RecipeAt(s, f, "Warm", profileRoot));
  fs::remove_all(b.profileDir);
  const auto env = BaseEnv(s);
  // Unmeasured: it creates the profile that the timed launches then find. Its processes are ended
  // before the comparison begins.
  RunLauncher({{b.executable}, env}, b.profileDir);
  EndStragglers(keep);
  // Only the lock file goes, as if the browser had quit; the rest of the profile must survive from
  // run to run.
  const auto quit = [&] {
    fs::remove(b.profileDir + "/" + profile::kLockFile);
    Sync();
  };
  Side launcher{quit, nullptr,
                [&](int) { return RunLauncher({{b.executable}, env}, b.profileDir); }};
  Side floor{quit, [&](int) { return Command{{s.benchBin() + "/floor_spawn", b.innerBrowser}, env}; }};
  auto [ours, theirs] = Interleave(s, launcher, floor);
  AddRatioRow(report, "warm launch (profile of the last launch" + Where(profileRoot) + ")", ours,
              "floor: posix_spawn of the browser only", theirs);
}

// Leaves one browser running, then times further launches that should find it through the lock
// file. The comparison fails if the lock record changes, since that means a launch started a
// browser instead of handing over.
void HandOff(const Settings& s, const Fixtures& f, Report& report, const std::string& profileRoot) {
  Progress("hand-off" + Where(profileRoot));
  const Bundle b = MakeBundle(RecipeAt(s, f, "Handoff", profileRoot));
  fs::remove_all(b.profileDir);
  const auto env = BaseEnv(s);
  if (RunLauncher({{b.executable}, With(env, "BENCH_BROWSER_STAY=1")}, b.profileDir).status != 0) {
    report.Add({"hand-off" + Where(profileRoot), "first launch failed", "", "", "", kTarget, "no"});
    return;
  }
  const std::string lockFile = b.profileDir + "/" + profile::kLockFile;
  // The watchers are started by the process the launcher handed the rest of
  // its launch to, which may still be at it.
  SleepUntil(MonotonicNs(), 0.2);
  const std::string recorded = ReadWholeFile(lockFile).value_or("");
  // Every child now is the first launch's browser or one of its watchers;
  // they stay for the whole comparison.
  const std::set<pid_t> saved = keep;
  // Ended children are reaped first, so that no dead pid is taken for a running one.
  ReapEnded();
  const std::vector<pid_t> children = testing::ChildProcesses();
  const std::set<pid_t> running(children.begin(), children.end());
  // The first launch's processes go into keep for the comparison, since EndStragglers kills every
  // child not listed there.
  keep.insert(running.begin(), running.end());

  // Neither side prepares anything: removing the lock file here would turn each hand-off into a
  // fresh start of the browser.
  Side launcher{nullptr, nullptr, [&](int) {
                  return RunLauncher({{b.executable, "--velmorant-no-activate"}, env}, b.profileDir);
                }};
  Side floor{nullptr, [&](int) { return Command{{s.benchBin() + "/floor_handoff", b.profileDir}, env}; }};
  auto [ours, theirs] = Interleave(s, launcher, floor);
  const bool unchanged = ReadWholeFile(lockFile).value_or("") == recorded;
  AddRatioRow(report, "hand-off (second activation, --velmorant-no-activate" + Where(profileRoot) + ")",
              ours, "floor: read lock, probe pid, read cmdline", theirs, unchanged);
  if (!unchanged)
    report.Note("hand-off: the lock record changed during the runs (a second browser was started).");
  if (profileRoot.empty())
    report.Add({"peak memory: launcher, hand-off", MiB(ours.medianRss()), "floor program",
                MiB(theirs.medianRss()), "", "", ""});

  for (pid_t pid : running) ::kill(pid, SIGTERM);
  // Restored before the call below, which would otherwise spare these processes; any still running
  // after SIGTERM are killed.
  keep = saved;
  EndStragglers(keep);
}

}  // namespace velmorant::bench
