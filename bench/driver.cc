// velmorant_bench: runs every benchmark several times after a warm-up and
// prints one Markdown table of medians and ratios. Each ratio comes from the
// two sides run alternately in the same loop, so that the drift of a shared,
// noisy machine falls on both alike. bench/run builds and starts it.
//
//   velmorant_bench --build-dir DIR --source-dir DIR [--scratch DIR] [--runs N]
//                   [--warmup N] [--idle-seconds N] [--keep]
//                   [--only fresh,warm,handoff,large,countwire,browser,json,idle,badge]
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/subjects.h"

namespace velmorant::bench {
namespace {
namespace fs = std::filesystem;

int Main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--build-dir") s.buildDir = next();
    else if (a == "--source-dir") s.sourceDir = next();
    else if (a == "--scratch") s.scratch = next();
    else if (a == "--runs") s.runs = std::stoi(next());
    else if (a == "--warmup") s.warmup = std::stoi(next());
    else if (a == "--idle-seconds") s.idleSeconds = std::stoi(next());
    else if (a == "--keep") s.keep = true;
    else if (a == "--only") {
      std::istringstream names(next());
      for (std::string n; std::getline(names, n, ',');) s.only.insert(n);
    }
    else throw std::runtime_error("unknown argument " + a);
  }
  if (s.buildDir.empty() || s.sourceDir.empty())
    throw std::runtime_error("--build-dir and --source-dir are required");
  s.buildDir = fs::absolute(s.buildDir);
  s.sourceDir = fs::weakly_canonical(fs::absolute(s.sourceDir));
  if (s.scratch.empty()) {
    char pattern[] = "/tmp/velmorant-bench.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a scratch directory");
    s.scratch = pattern;
  }
  fs::create_directories(s.scratch + "/home");
  BecomeSubreaper();
  ::signal(SIGPIPE, SIG_IGN);

  Report report;
  Progress("fixtures in " + s.scratch);
  const Fixtures f = MakeFixtures(s);
  // Each launch on disk, then with the profile on tmpfs.
  const std::string tmpfs = TmpfsDir();
  std::vector<std::string> roots{""};
  if (!tmpfs.empty()) roots.push_back(tmpfs);
  for (const std::string& root : roots) {
    if (s.wants("fresh")) FreshLaunch(s, f, report, root);
    if (s.wants("warm")) WarmLaunch(s, f, report, root);
    if (s.wants("handoff")) HandOff(s, f, report, root);
  }
  if (!tmpfs.empty()) fs::remove_all(tmpfs);
  if (s.wants("large")) LargeProfile(s, f, report);
  const Service bus = StartSessionBus();
  if (bus.pid > 0) keep.insert(bus.pid);
  if (s.wants("countwire")) {
    if (bus.pid > 0)
      Countwire(s, bus, report);
    else
      report.Add({"countwire", "no session bus", "", "", "", "≤ 1.0×", "no"});
  }
  if (s.wants("browser") && bus.pid > 0) BrowserLaunch(s, bus, report);
  if (s.wants("json")) JsonInProcess(s, f, report);
  if (s.wants("idle") && bus.pid > 0) IdleWakeUps(s, f, bus, report);
  Stop(bus);
  keep.clear();
  EndStragglers(keep);
  // On a bus and X server of its own, with a Dock host of its own.
  if (s.wants("badge")) BadgeLatency(s, report);

  report.Note("runs: " + std::to_string(s.runs) + " per side after " + std::to_string(s.warmup) +
              " warm-up runs, sides alternating; ratios are of the medians of one run of this command.");
  std::fputs(report.Markdown().c_str(), stdout);
  if (!s.keep) fs::remove_all(s.scratch);
  return 0;
}

}  // namespace
}  // namespace velmorant::bench

int main(int argc, char** argv) {
  try {
    return velmorant::bench::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmorant_bench: %s\n", e.what());
    return 1;
  }
}
