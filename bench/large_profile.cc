// A profile of five accounts with about 1 MiB of Preferences each: the
// launcher's patches against a python3 script making the same edits and
// syncs, the CPU of a launch with nothing to change, and the phases.
#include "bench/subjects.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/profile_layout.h"

namespace velmorant::bench {
namespace fs = std::filesystem;

// Measures one bundle three ways: with every file to patch, with nothing to change, and phase by
// phase. Each part sets the profile up anew, because a launch leaves it patched.
void LargeProfile(const Settings& s, const Fixtures& f, Report& report) {
  Progress("large profile: every file to patch");
  const Bundle b =
      MakeBundle(Recipe(s, f, "Warm", "\"PREFS_PATCH_HOMEPAGE\": \"https://例え.テスト/ホーム\""));
  // Runs before each launch of either side: without the fixture put back, the second run would
  // find the edits already made. The lock file goes too, as it records the launch before.
  const auto restore = [&] {
    Restore(f.profile(), b.profileDir);
    fs::remove(b.profileDir + "/" + profile::kLockFile);
    Sync();
  };
  const auto env = BaseEnv(s);
  const Command launch{{b.executable}, env};
  // The launcher needs its own runner, since RunLauncher also waits for the process that carries
  // on after the launcher exits; the script is a plain command.
  Side launcher{restore, nullptr, [&](int) { return RunLauncher(launch, b.profileDir); }};
  Side python{restore, [&](int) {
                return Command{{Python(), s.benchSource() + "/patch_profile.py", b.configPath}, env};
              }};
  auto [ours, theirs] = Interleave(s, launcher, python);
  // Python's time over the launcher's, so higher is better: 100 ms against 12.5 ms gives 8 and
  // passes.
  const double ratio = theirs.medianMs() / ours.medianMs();
  report.Add({"warm launch, 5 accounts × ~1 MiB, all six files to patch, sessions to clear",
              Status(ours, ours.spread()), "python3: load, patch, dump (same edits)",
              Status(theirs, theirs.spread()), Times(ratio) + " faster", "≥ 5× faster",
              ratio >= 5 ? "yes" : "no"});
  report.Add({"peak memory: launcher, large profile", MiB(ours.medianRss()), "python3",
              MiB(theirs.medianRss()), "", "", ""});

  // The fixture profile as one launch leaves it, copied to `dir`.
  const auto launchedCopy = [&](const std::string& dir) {
    restore();
    RunLauncher(launch, b.profileDir);
    // Ends the browser and anything else the launch started, so that they cannot write to the
    // profile while it is copied.
    EndStragglers(keep);
    fs::remove_all(dir);
    fs::copy(b.profileDir, dir, fs::copy_options::recursive);
    fs::remove(dir + "/" + profile::kLockFile);
  };

  // Both sides must leave the same documents behind.
  const std::string byLauncher = s.scratch + "/warm-by-launcher";
  // The launcher's result is set aside first, then the profile is restored and the script patches
  // it in place, so both start from the same fixture.
  launchedCopy(byLauncher);
  restore();
  Run(python.command(0));
  const RunResult same =
      Run({{Python(), s.benchSource() + "/patch_profile.py", "--same", byLauncher, b.profileDir}, env});
  report.Note(std::string("large profile: the launcher and the python3 reference leave ") +
              (same.status == 0 ? "the same" : "DIFFERENT") +
              " Preferences and Local State documents (compared parsed).");

  // Nothing to change: the profile as the launcher left it, launched again.
  Progress("large profile: nothing to change");
  const std::string patched = s.scratch + "/warm-patched";
  launchedCopy(patched);
  Side unchanged{[&] {
                   Restore(patched, b.profileDir);
                   fs::remove(b.profileDir + "/" + profile::kLockFile);
                   Sync();
                 },
                 nullptr, [&](int) { return RunLauncher(launch, b.profileDir); }};
  Side quiet{nullptr, [&](int) { return Command{{s.benchBin() + "/floor_spawn", b.innerBrowser}, env}; }};
  auto [again, floor] = Interleave(s, unchanged, quiet);
  // The limit is on CPU time, so waiting for the disk cannot fail the row; wall time is only shown
  // beside it.
  const double cpu = again.medianCpuMs();
  report.Add({"warm launch, 5 accounts × ~1 MiB, nothing to change: launcher CPU (user + system)",
              Status(again, Millis(cpu)), "wall time, median (middle half)", again.spread(), "",
              "≤ 15 ms CPU", cpu <= 15 ? "yes" : "no"});

  // The same launch, phase by phase.
  Progress("large profile, by phase");
  const std::string timer = fs::path(b.executable).parent_path().string() + "/WarmPhases";
  CopyFile(s.benchBin() + "/phase_timer", timer);
  const std::string out = s.scratch + "/phases.txt";
  std::map<std::string, std::vector<double>> phases;
  // The map sorts by name; this keeps the order in which the phases first appear.
  std::vector<std::string> order;
  std::vector<double> rest;
  for (int i = 0; i < s.warmup + s.runs; ++i) {
    restore();
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    RunResult r = RunLauncher({{timer}, env, {{fd, 3}}}, b.profileDir);
    ::close(fd);
    EndStragglers(keep);
    // Warm-up and failed runs are dropped only after their processes have been ended.
    if (i < s.warmup || r.status != 0) continue;
    std::istringstream in(ReadWholeFile(out).value_or(""));
    std::string line;
    double sum = 0;
    while (std::getline(in, line)) {
      const size_t space = line.rfind(' ');
      if (space == std::string::npos) continue;
      const std::string name = line.substr(0, space);
      const double us = std::atof(line.c_str() + space + 1);
      if (!phases.count(name)) order.push_back(name);
      phases[name].push_back(us);
      sum += us;
    }
    // What no phase covers: a run of 4.2 ms whose phases sum to 3700 µs leaves 500.
    rest.push_back(r.ms * 1000 - sum);
  }
  for (const std::string& name : order)
    report.Add({"large profile, phase: " + name, Micros(Median(phases[name])), "", "", "", "", ""});
  report.Add({"large profile, phase: process start, loading and exit", Micros(Median(rest)), "", "",
              "", "", ""});
}

}  // namespace velmorant::bench
