// Wake-ups of dockface between its passes and of the Dock host while idle.
#include "bench/subjects.h"

#include <signal.h>

#include <filesystem>
#include <string>

#include "common/atomic_file.h"

namespace velmorant::bench {
namespace fs = std::filesystem;
namespace {

// The Dock host's plug-in bundle, under an identifier of the benchmark's.
std::string PluginBundle(const Settings& s) {
  const std::string to = s.scratch + "/Dock.app/Contents/PlugIns/VelmorantDockPlugin.docktileplugin";
  // Cleared first, because fs::copy without an overwrite option fails on files left by an earlier
  // run.
  fs::remove_all(to);
  fs::create_directories(fs::path(to).parent_path());
  fs::copy(s.buildDir + "/VelmorantDockPlugin.docktileplugin", to,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string plist = to + "/Contents/Info.plist";
  // An unreadable plist gives an empty text, the search fails, and the copy keeps its identifier.
  std::string text = ReadWholeFile(plist).value_or("");
  const std::string from = "com.velmorant.unassigned.docktileplugin";
  if (size_t at = text.find(from); at != std::string::npos) {
    text.replace(at, from.size(), "com.velmorant.bench.badge.docktileplugin");
    WriteFileAtomically(plist, text);
  }
  return to;
}

}  // namespace

// Both processes are timed from one start: dockface is sampled inside its quiet windows and the
// host from 3 s to 3 s plus idleSeconds, so the two measurements overlap instead of adding up.
void IdleWakeUps(const Settings& s, const Fixtures& f, const Service& bus, Report& report) {
  Progress("dockface and Dock host wake-ups (about " + std::to_string(s.idleSeconds + 3) + " s)");
  const Service x = StartXvfb();
  if (x.pid < 0) {
    report.Add({"dockface wake-ups", "no X server", "", "", "", "", "no"});
    return;
  }
  keep.insert(x.pid);
  const pid_t browser =
      Start({{s.benchBin() + "/bench_browser"}, {"DISPLAY=" + x.address, "BENCH_BROWSER_STAY=1"}});
  keep.insert(browser);
  const std::string plugin = PluginBundle(s);

  const long long start = MonotonicNs();
  // As the Dock identity watcher starts it: no environment at all.
  const pid_t dockface =
      Start({{s.bin() + "/dockface", std::to_string(browser), f.icon(), "Bench"}, {}});
  const pid_t host = Start({{s.bin() + "/dockhost", plugin},
                            With(BaseEnv(s), "DBUS_SESSION_BUS_ADDRESS=" + bus.address)});
  keep.insert(dockface);
  keep.insert(host);

  // Passes at about 0, 3, 11 and 26 s; each window lies between two of them.
  const double windows[][2] = {{1.0, 2.8}, {4.0, 10.8}, {12.0, 25.8}};
  long between = 0;
  long hostStart = -1;
  for (const auto& w : windows) {
    SleepUntil(start, w[0]);
    if (hostStart < 0 && w[0] >= 3.0) hostStart = VoluntarySwitches(host);
    const long a = VoluntarySwitches(dockface);
    SleepUntil(start, w[1]);
    const long b = VoluntarySwitches(dockface);
    // The first window closes at 2.8 s, so the host's baseline is read at 3.0 s, before the second
    // window opens at 4.0 s.
    if (hostStart < 0) {
      SleepUntil(start, 3.0);
      hostStart = VoluntarySwitches(host);
    }
    // VoluntarySwitches returns -1 once the process is gone, and two such readings would differ by
    // 0, a perfect score. The million makes a dockface that died early fail instead.
    between += (a < 0 || b < 0) ? 1000000 : b - a;
  }
  // Nothing signals dockface: this blocks until it ends by itself, and its exit status counts
  // towards the verdict.
  const RunResult face = Wait(dockface, start);
  keep.erase(dockface);
  report.Add({"dockface wake-ups between passes (26 s life, 4 passes)", std::to_string(between), "",
              "", "", "0", face.status == 0 && between == 0 ? "yes" : "no"});
  report.Add({"dockface voluntary context switches, whole life", std::to_string(face.voluntary),
              "", "", "", "", ""});
  report.Add({"peak memory: dockface", MiB(face.maxrssKiB), "", "", "", "", ""});
  if (face.status != 0)
    report.Note("dockface ended with status " + std::to_string(face.status) + ".");

  SleepUntil(start, 3.0 + s.idleSeconds);
  // Read before SIGTERM, or the switches of shutting down would count as idle wake-ups.
  const long hostEnd = VoluntarySwitches(host);
  ::kill(host, SIGTERM);
  const RunResult hostRun = Wait(host, start);
  keep.erase(host);
  // Whole ticks only: 65 s gives 6, so 6 wake-ups pass and 7 fail.
  const long ticks = s.idleSeconds / 10;
  const long wakeUps = hostEnd - hostStart;
  report.Add({"Dock host wake-ups, idle " + std::to_string(s.idleSeconds) + " s", std::to_string(wakeUps),
              "10-s poll ticks in that time", std::to_string(ticks),
              Times(static_cast<double>(wakeUps) / static_cast<double>(ticks)), "≤ 1 per tick",
              hostStart >= 0 && wakeUps <= ticks ? "yes" : "no"});
  report.Add({"peak memory: Dock host", MiB(hostRun.maxrssKiB), "", "", "", "", ""});

  ::kill(browser, SIGTERM);
  // Signalled but not waited for; once it is out of keep, EndStragglers reaps it, or kills it if
  // it is still running.
  keep.erase(browser);
  Stop(x);
  keep.erase(x.pid);
  EndStragglers(keep);
}

}  // namespace velmorant::bench
