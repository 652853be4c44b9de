// velmorant_bench: runs every benchmark several times after a warm-up and
// prints one Markdown table of medians and ratios. Each ratio comes from the
// two sides run alternately in the same loop, so that the drift of a shared,
// noisy machine falls on both alike. bench/run builds and starts it.
//
//   velmorant_bench --build-dir DIR --source-dir DIR [--scratch DIR] [--runs N]
//                   [--warmup N] [--idle-seconds N] [--keep]
//                   [--only fresh,warm,handoff,countwire,browser,json,idle]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_bundle.h"
#include "bench/first_page.h"
#include "bench/process_runner.h"
#include "bench/report.h"
#include "bench/services.h"
#include "common/atomic_file.h"
#include "common/shell_quote.h"

namespace velmorant::bench {
namespace {
namespace fs = std::filesystem;

struct Settings {
  std::string buildDir;
  std::string sourceDir;
  std::string scratch;
  int runs = 21;
  int warmup = 3;
  int idleSeconds = 60;
  bool keep = false;
  std::set<std::string> only;  // empty: every benchmark

  bool wants(const std::string& name) const { return only.empty() || only.count(name); }

  std::string bin() const { return buildDir + "/bin"; }
  std::string benchBin() const { return buildDir + "/bench"; }
  std::string benchSource() const { return sourceDir + "/bench"; }
};

// Processes that live through a whole benchmark (servers, a running browser);
// everything else a run leaves behind is ended before the next run.
std::set<pid_t> keep;

void Progress(const std::string& text) { std::fprintf(stderr, "velmorant_bench: %s\n", text.c_str()); }

std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

std::vector<std::string> BaseEnv(const Settings& s) {
  return {"HOME=" + s.scratch + "/home", "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
}

std::vector<std::string> With(std::vector<std::string> env, const std::string& entry) {
  env.push_back(entry);
  return env;
}

struct Side {
  std::function<void()> setup;           // outside the timing
  std::function<Command(int run)> command;
  // When set, measures the run in place of running `command` to its end.
  std::function<RunResult(int run)> measure;
};

struct Samples {
  std::vector<RunResult> runs;
  int failures = 0;  // runs whose exit status was not 0
  std::vector<double> ms() const {
    std::vector<double> out;
    for (const RunResult& r : runs) out.push_back(r.ms);
    return out;
  }
  double medianMs() const { return Median(ms()); }
  long medianRss() const {
    std::vector<double> v;
    for (const RunResult& r : runs) v.push_back(static_cast<double>(r.maxrssKiB));
    return static_cast<long>(Median(v));
  }
};

// Runs the two sides alternately, each pair in the opposite order to the one
// before, and ends what each run left behind before the next.
std::pair<Samples, Samples> Interleave(const Settings& s, const Side& a, const Side& b) {
  Samples sa, sb;
  for (int i = 0; i < s.warmup + s.runs; ++i) {
    const bool aFirst = i % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      const bool isA = (k == 0) == aFirst;
      const Side& side = isA ? a : b;
      if (side.setup) side.setup();
      RunResult r = side.measure ? side.measure(i) : Run(side.command(i));
      EndStragglers(keep);
      if (i < s.warmup) continue;
      Samples& into = isA ? sa : sb;
      if (r.status != 0) ++into.failures;
      into.runs.push_back(r);
    }
  }
  return {sa, sb};
}

std::string Status(const Samples& samples, const std::string& value) {
  if (samples.failures == 0) return value;
  return value + " (" + std::to_string(samples.failures) + " runs failed)";
}

void Sync() { ::sync(); }

// The files of `from` copied over those of `to`, every entry restored.
void Restore(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// ---------------------------------------------------------------------------

struct Fixtures {
  std::string dir;
  std::string profile() const { return dir + "/profile"; }
  std::string icon() const { return dir + "/icon.icns"; }
};

Fixtures MakeFixtures(const Settings& s) {
  Fixtures f{s.scratch + "/fixtures"};
  RunResult r = Run({{Python(), s.benchSource() + "/gen_fixtures.py", f.dir}, BaseEnv(s)});
  if (r.status != 0) throw std::runtime_error("gen_fixtures.py failed");
  return f;
}

BundleRecipe Recipe(const Settings& s, const Fixtures& f, const std::string& name,
                const std::string& extraConfig = "") {
  return {s.scratch + "/" + name, name, s.scratch + "/" + name + "/profile", extraConfig, s.bin(),
          s.benchBin() + "/bench_browser", f.icon()};
}

// `profileRoot` empty: the profile lies in the scratch directory.
void FreshLaunch(const Settings& s, const Fixtures& f, Report& report,
                 const std::string& profileRoot = "") {
  const std::string where = profileRoot.empty() ? "" : ", profile on tmpfs";
  Progress("fresh launch" + where);
  BundleRecipe recipe = Recipe(s, f, profileRoot.empty() ? "Fresh" : "FreshTmpfs");
  if (!profileRoot.empty()) recipe.profileDir = profileRoot + "/profile";
  const Bundle b = MakeBundle(recipe);
  const auto clean = [&] {
    fs::remove_all(b.profileDir);
    Sync();
  };
  const auto env = BaseEnv(s);
  Side launcher{clean, [&](int) { return Command{{b.executable}, env}; }};
  Side floor{clean, [&](int) { return Command{{s.benchBin() + "/floor_spawn", b.innerBrowser}, env}; }};
  auto [ours, theirs] = Interleave(s, launcher, floor);
  const double ratio = ours.medianMs() / theirs.medianMs();
  report.Add({"fresh launch (empty profile, default configuration" + where + ")",
              Status(ours, Millis(ours.medianMs())),
              "floor: posix_spawn of the browser only", Status(theirs, Millis(theirs.medianMs())),
              Times(ratio), "≤ 1.5×", ratio <= 1.5 ? "yes" : "no"});
  if (profileRoot.empty())
    report.Add({"peak memory: launcher, fresh launch", MiB(ours.medianRss()), "floor program",
                MiB(theirs.medianRss()), "", "", ""});
}

// A directory on tmpfs, where a sync costs nothing; empty when there is none.
std::string TmpfsDir() {
  char pattern[] = "/dev/shm/velmorant-bench.XXXXXX";
  return fs::is_directory("/dev/shm") && ::mkdtemp(pattern) ? pattern : "";
}

void WarmLaunch(const Settings& s, const Fixtures& f, Report& report) {
  Progress("warm launch");
  const Bundle b =
      MakeBundle(Recipe(s, f, "Warm", "\"PREFS_PATCH_HOMEPAGE\": \"https://例え.テスト/ホーム\""));
  const auto restore = [&] {
    Restore(f.profile(), b.profileDir);
    fs::remove(b.profileDir + "/.launcher.lock");
    Sync();
  };
  const auto env = BaseEnv(s);
  Side launcher{restore, [&](int) { return Command{{b.executable}, env}; }};
  Side python{restore, [&](int) {
                return Command{{Python(), s.benchSource() + "/patch_profile.py", b.configPath}, env};
              }};
  auto [ours, theirs] = Interleave(s, launcher, python);
  const double ratio = theirs.medianMs() / ours.medianMs();
  report.Add({"warm launch (5 accounts, ~1 MiB Preferences each, sessions to clear)",
              Status(ours, Millis(ours.medianMs())), "python3: load, patch, dump (same edits)",
              Status(theirs, Millis(theirs.medianMs())), Times(ratio) + " faster", "≥ 5× faster",
              ratio >= 5 ? "yes" : "no"});
  report.Add({"peak memory: launcher, warm launch", MiB(ours.medianRss()), "python3",
              MiB(theirs.medianRss()), "", "", ""});

  // Both sides must leave the same documents behind.
  const std::string byLauncher = s.scratch + "/warm-by-launcher";
  restore();
  Run(launcher.command(0));
  EndStragglers(keep);
  fs::remove_all(byLauncher);
  fs::copy(b.profileDir, byLauncher, fs::copy_options::recursive);
  restore();
  Run(python.command(0));
  const RunResult same =
      Run({{Python(), s.benchSource() + "/patch_profile.py", "--same", byLauncher, b.profileDir}, env});
  report.Note(std::string("warm launch: the launcher and the python3 reference leave ") +
              (same.status == 0 ? "the same" : "DIFFERENT") +
              " Preferences and Local State documents (compared parsed).");

  // The same launch, phase by phase.
  Progress("warm launch, by phase");
  const std::string timer = fs::path(b.executable).parent_path().string() + "/WarmPhases";
  CopyFile(s.benchBin() + "/phase_timer", timer);
  const std::string out = s.scratch + "/phases.txt";
  std::map<std::string, std::vector<double>> phases;
  std::vector<std::string> order;
  std::vector<double> rest;
  for (int i = 0; i < s.warmup + s.runs; ++i) {
    restore();
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    RunResult r = Run({{timer}, env, {{fd, 3}}});
    ::close(fd);
    EndStragglers(keep);
    if (i < s.warmup || r.status != 0) continue;
    std::ifstream in(out);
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
    rest.push_back(r.ms * 1000 - sum);
  }
  for (const std::string& name : order)
    report.Add({"warm launch, phase: " + name, Micros(Median(phases[name])), "", "", "", "", ""});
  report.Add({"warm launch, phase: process start, loading and exit", Micros(Median(rest)), "", "",
              "", "", ""});
}

void HandOff(const Settings& s, const Fixtures& f, Report& report) {
  Progress("hand-off");
  const Bundle b = MakeBundle(Recipe(s, f, "Handoff"));
  fs::remove_all(b.profileDir);
  const auto env = BaseEnv(s);
  if (Run({{b.executable}, With(env, "BENCH_BROWSER_STAY=1")}).status != 0) {
    report.Add({"hand-off", "first launch failed", "", "", "", "≤ 1.5×", "no"});
    return;
  }
  const std::string lockFile = b.profileDir + "/.launcher.lock";
  const std::string recorded = ReadWholeFile(lockFile).value_or("");
  // Every child now is the first launch's browser or one of its watchers;
  // they stay for the whole comparison.
  const std::set<pid_t> saved = keep;
  ReapEnded();
  const std::vector<pid_t> children = Children();
  const std::set<pid_t> running(children.begin(), children.end());
  keep.insert(running.begin(), running.end());

  Side launcher{nullptr, [&](int) { return Command{{b.executable, "--velmorant-no-activate"}, env}; }};
  Side floor{nullptr, [&](int) { return Command{{s.benchBin() + "/floor_handoff", b.profileDir}, env}; }};
  auto [ours, theirs] = Interleave(s, launcher, floor);
  const double ratio = ours.medianMs() / theirs.medianMs();
  const bool unchanged = ReadWholeFile(lockFile).value_or("") == recorded;
  report.Add({"hand-off (second activation, --velmorant-no-activate)",
              Status(ours, Millis(ours.medianMs())), "floor: read lock, probe pid, read cmdline",
              Status(theirs, Millis(theirs.medianMs())), Times(ratio), "≤ 1.5×",
              ratio <= 1.5 && unchanged ? "yes" : "no"});
  if (!unchanged) report.Note("hand-off: the lock record changed during the runs (a second browser was started).");
  report.Add({"peak memory: launcher, hand-off", MiB(ours.medianRss()), "floor program",
              MiB(theirs.medianRss()), "", "", ""});

  for (pid_t pid : running) ::kill(pid, SIGTERM);
  keep = saved;
  EndStragglers(keep);
}

void Countwire(const Settings& s, const Service& bus, Report& report) {
  Progress("countwire");
  const auto env = With(BaseEnv(s), "DBUS_SESSION_BUS_ADDRESS=" + bus.address);
  Side countwire{nullptr, [&](int run) {
                   return Command{{s.bin() + "/countwire", std::to_string(run + 1),
                                   "com.velmorant.bench.badge"},
                                  env};
                 }};
  Side gdbus{nullptr, [&](int) {
               return Command{{"/usr/bin/gdbus", "emit", "--session", "--object-path", "/x",
                               "--signal", "a.b.C"},
                              env};
             }};
  auto [ours, theirs] = Interleave(s, countwire, gdbus);
  const double ratio = ours.medianMs() / theirs.medianMs();
  report.Add({"countwire (store the count, post one notification)", Status(ours, Millis(ours.medianMs())),
              "gdbus emit of one signal", Status(theirs, Millis(theirs.medianMs())), Times(ratio),
              "≤ 1.0×", ratio <= 1.0 ? "yes" : "no"});
  report.Add({"peak memory: countwire", MiB(ours.medianRss()), "gdbus emit", MiB(theirs.medianRss()),
              "", "", ""});
}

// A file: URL for `path`, every byte outside the unreserved set and "/"
// percent-encoded.
std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> out;
  for (size_t start = 0, nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
    out.push_back(text.substr(start, nul - start));
  return out;
}

// The argument vector the launcher of `executable` starts its browser with,
// read by putting a recorder in place of the inner browser executable for
// one launch.
std::vector<std::string> BrowserArguments(const std::string& executable, const std::string& inner,
                                          const std::vector<std::string>& env,
                                          const std::string& scratch) {
  const std::string record = scratch + "/browser-arguments";
  const std::string saved = inner + ".saved";
  fs::remove(record);
  fs::rename(inner, saved);
  const std::string recorder = "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > " +
                               ShellQuote(record + ".part") + " && mv " +
                               ShellQuote(record + ".part") + " " + ShellQuote(record) + "\n";
  WriteFileAtomically(inner, recorder);
  fs::permissions(inner, fs::perms(0755));
  const RunResult r = Run({{executable}, env});
  std::string text;
  for (int i = 0; i < 1000 && r.status == 0; ++i) {
    if (auto got = ReadWholeFile(record)) {
      text = *got;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EndStragglers(keep);
  fs::rename(saved, inner);
  return SplitNul(text);
}

// What a browser leaves in its profile that names the running instance.
void RemoveInstanceFiles(const std::string& profile) {
  for (const char* name :
       {"DevToolsActivePort", "SingletonLock", "SingletonSocket", "SingletonCookie", ".launcher.lock"})
    fs::remove(profile + "/" + name);
}

// `to` replaced by a copy of `from`, links copied as links.
void ReplaceTree(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Runs `browser` on an empty `profile` until it lists a page, shuts it down as
// a user would and keeps what it left in `into`. False when no page came.
bool MakeFirstRunProfile(const Command& browser, const std::string& profile,
                         const std::string& into) {
  fs::remove_all(profile);
  if (UntilFirstPage(browser, profile, 120).status != 0) return false;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (pid_t pid : Children())
    if (!keep.count(pid)) ::kill(pid, SIGTERM);
  // A clean exit removes the singleton link last.
  for (int i = 0; i < 200 && fs::is_symlink(profile + "/SingletonLock"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EndStragglers(keep);
  ReplaceTree(profile, into);
  RemoveInstanceFiles(into);
  return true;
}

constexpr char kChromium[] = "/usr/bin/chromium";

// The comparison itself, on the X server `display`; what went wrong, or
// nothing when the row was added.
std::string CompareBrowserLaunch(const Settings& s, const std::string& display, const Service& bus,
                                 Report& report) {
  const std::string dir = s.scratch + "/browser";
  const std::string profile = dir + "/profile";
  const std::string name = "Browser Bench";
  fs::create_directories(dir);
  WriteFileAtomically(dir + "/launcher.json", "{\"ENABLE_REMOTE_CONTROL\": true}\n");
  const auto env =
      With(With(BaseEnv(s), "DISPLAY=" + display), "DBUS_SESSION_BUS_ADDRESS=" + bus.address);
  const RunResult made =
      Run({{Python(), s.sourceDir + "/tools/make-bundle", "--config", dir + "/launcher.json",
            "--name", name, "--url", FileUrl(s.sourceDir + "/tools/demo-site/index.html"), "--icon",
            s.sourceDir + "/tools/demo-site/icon.png", "--browser", kChromium, "--bin-dir", s.bin(),
            "--out-dir", dir, "--profile-dir", profile, "--bundle-id",
            "com.velmorant.bench.browser", "--force"},
           BaseEnv(s)});
  if (made.status != 0) return "make-bundle failed";
  const std::string executable = dir + "/" + name + ".app/Contents/MacOS/" + name;
  const std::string inner =
      dir + "/" + name + ".app/Contents/Resources/" + name + ".app/Contents/MacOS/chromium";
  const std::vector<std::string> argv = BrowserArguments(executable, inner, env, s.scratch);
  if (argv.empty() || argv[0] != inner) return "could not read the browser's arguments";
  const Command direct{argv, env};

  Progress("browser launch: first run to make the profile");
  const std::string firstRun = s.scratch + "/browser-first-run";
  if (!MakeFirstRunProfile(direct, profile, firstRun)) return "the first run listed no page";

  const auto restore = [&] {
    ReplaceTree(firstRun, profile);
    Sync();
  };
  constexpr int kDeadlineSeconds = 60;
  Side launcher{restore, nullptr,
                [&](int) { return UntilFirstPage({{executable}, env}, profile, kDeadlineSeconds); }};
  Side browser{restore, nullptr,
               [&](int) { return UntilFirstPage(direct, profile, kDeadlineSeconds); }};
  auto [ours, theirs] = Interleave(s, launcher, browser);
  const double ratio = ours.medianMs() / theirs.medianMs();
  report.Add({"browser launch: activation until DevTools lists the app page (Chromium, Xvfb)",
              Status(ours, Millis(ours.medianMs())),
              "Chromium started directly with the launcher's arguments",
              Status(theirs, Millis(theirs.medianMs())), Times(ratio), "≤ 1.05×",
              ratio <= 1.05 && ours.failures == 0 && theirs.failures == 0 ? "yes" : "no"});
  report.Note("browser launch: both sides start the bundle's inner browser executable (the exec "
              "wrapper around " + std::string(kChromium) + ") on a copy of the same first-run "
              "profile; the page list is polled every 5 ms.");
  if (!s.keep) fs::remove_all(dir);
  return "";
}

// Time until DevTools lists the app page: the bundle's launcher started as a
// desktop starts it, against the inner browser started directly with the
// argument vector the launcher gives it. Both start on the same profile, a
// copy of one a first run left behind, under a private X server and bus.
void BrowserLaunch(const Settings& s, const Service& bus, Report& report) {
  Progress("browser launch (Chromium, until DevTools lists the page)");
  std::string error;
  if (!fs::exists(kChromium)) {
    error = "no " + std::string(kChromium);
  } else if (const Service x = StartXvfb(); x.pid < 0) {
    error = "no X server";
  } else {
    keep.insert(x.pid);
    error = CompareBrowserLaunch(s, x.address, bus, report);
    Stop(x);
    keep.erase(x.pid);
    EndStragglers(keep);
  }
  if (!error.empty()) report.Add({"browser launch", error, "", "", "", "≤ 1.05×", "no"});
}

void JsonInProcess(const Settings& s, const Fixtures& f, Report& report) {
  Progress("JSON patches in process");
  const std::string out = s.scratch + "/json_bench.json";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Run({{s.benchBin() + "/json_bench", "--benchmark_repetitions=" + std::to_string(std::max(3, s.runs / 2)),
        "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
        "--benchmark_min_time=0.2", "--benchmark_format=json", f.profile() + "/Default/Preferences",
        f.profile() + "/Local State"},
       BaseEnv(s),
       {{fd, 1}}});
  ::close(fd);
  std::map<std::string, double> median;
  try {
    std::ifstream in(out);
    const nlohmann::json doc = nlohmann::json::parse(in);
    for (const auto& b : doc.at("benchmarks"))
      if (b.value("aggregate_name", "") == "median")
        median[b.at("run_name").get<std::string>()] = b.at("real_time").get<double>();
  } catch (const std::exception&) {
    report.Add({"Preferences patch in process", "failed", "", "", "", "", ""});
    return;
  }
  const double ours = median["BM_PatchPreferencesText"];
  const double theirs = median["BM_NlohmannPatchPreferences"];
  report.Add({"Preferences patch, ~1 MiB, in process (PatchPreferencesText)", Millis(ours),
              "nlohmann::ordered_json parse, same edits, dump", Millis(theirs),
              Times(theirs / ours) + " faster", "", ""});
  report.Add({"JSON validation only, ~1 MiB, in process", Millis(median["BM_ValidateOnly"]), "", "",
              "", "", ""});
  report.Add({"Local State patch, ~240 KiB, in process", Millis(median["BM_PatchLocalStateText"]), "",
              "", "", "", ""});
}

void SleepUntil(long long startNs, double seconds) {
  const long long at = startNs + static_cast<long long>(seconds * 1e9);
  const long long now = MonotonicNs();
  if (at > now) std::this_thread::sleep_for(std::chrono::nanoseconds(at - now));
}

// The Dock host's plug-in bundle, under an identifier of the benchmark's.
std::string PluginBundle(const Settings& s) {
  const std::string to = s.scratch + "/Dock.app/Contents/PlugIns/VelmorantDockPlugin.docktileplugin";
  fs::remove_all(to);
  fs::create_directories(fs::path(to).parent_path());
  fs::copy(s.buildDir + "/VelmorantDockPlugin.docktileplugin", to,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string plist = to + "/Contents/Info.plist";
  std::string text = ReadWholeFile(plist).value_or("");
  const std::string from = "com.velmorant.unassigned.docktileplugin";
  if (size_t at = text.find(from); at != std::string::npos) {
    text.replace(at, from.size(), "com.velmorant.bench.badge.docktileplugin");
    WriteFileAtomically(plist, text);
  }
  return to;
}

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
    if (hostStart < 0) {
      SleepUntil(start, 3.0);
      hostStart = VoluntarySwitches(host);
    }
    between += (a < 0 || b < 0) ? 1000000 : b - a;
  }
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
  const long hostEnd = VoluntarySwitches(host);
  ::kill(host, SIGTERM);
  const RunResult hostRun = Wait(host, start);
  keep.erase(host);
  const long ticks = s.idleSeconds / 10;
  const long wakeUps = hostEnd - hostStart;
  report.Add({"Dock host wake-ups, idle " + std::to_string(s.idleSeconds) + " s", std::to_string(wakeUps),
              "10-s poll ticks in that time", std::to_string(ticks),
              Times(static_cast<double>(wakeUps) / static_cast<double>(ticks)), "≤ 1 per tick",
              hostStart >= 0 && wakeUps <= ticks ? "yes" : "no"});
  report.Add({"peak memory: Dock host", MiB(hostRun.maxrssKiB), "", "", "", "", ""});

  ::kill(browser, SIGTERM);
  keep.erase(browser);
  Stop(x);
  keep.erase(x.pid);
  EndStragglers(keep);
}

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
  if (s.wants("fresh")) {
    FreshLaunch(s, f, report);
    if (const std::string tmpfs = TmpfsDir(); !tmpfs.empty()) {
      FreshLaunch(s, f, report, tmpfs);
      fs::remove_all(tmpfs);
    }
  }
  if (s.wants("warm")) WarmLaunch(s, f, report);
  if (s.wants("handoff")) HandOff(s, f, report);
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
