/*
 * Holds what the benchmarks share: environments, fixtures, the alternating measurement loop and
 * the statistics drawn from it. Interleave fills one Samples per side, whose medians and failure
 * counts the callers put in the report. The global keep set links them to the cleanup after each
 * run, so a server that must outlive a run has to be in it beforehand.
 */
#include "bench/harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace velmorant::bench {
namespace fs = std::filesystem;

std::set<pid_t> keep;

void Progress(const std::string& text) { std::fprintf(stderr, "velmorant_bench: %s\n", text.c_str()); }

std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

std::vector<std::string> BaseEnv(const Settings& s) {
  return {"HOME=" + s.scratch + "/home", "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
}

std::vector<std::string> With(std::vector<std::string> env, const std::string& entry) {
  // Appends without looking for an earlier entry of the same name.
  env.push_back(entry);
  return env;
}

std::vector<double> Samples::ms() const {
  std::vector<double> out;
  for (const RunResult& r : runs) out.push_back(r.ms);
  return out;
}

double Samples::medianMs() const { return Median(ms()); }

double Samples::medianCpuMs() const {
  std::vector<double> v;
  for (const RunResult& r : runs) v.push_back(r.cpuMs);
  return Median(v);
}

long Samples::medianRss() const {
  std::vector<double> v;
  for (const RunResult& r : runs) v.push_back(static_cast<double>(r.maxrssKiB));
  return static_cast<long>(Median(v));
}

std::string Samples::spread() const {
  std::vector<double> v = ms();
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  // Quartiles are picked by index, without interpolation: 21 runs give indexes 5 and 15 of the
  // sorted times.
  const double low = v[v.size() / 4];
  const double high = v[(v.size() * 3) / 4 < v.size() ? (v.size() * 3) / 4 : v.size() - 1];
  return Millis(Median(v)) + " (" + Millis(low) + "–" + Millis(high) + ")";
}

std::pair<Samples, Samples> Interleave(const Settings& s, const Side& a, const Side& b) {
  Samples sa, sb;
  for (int i = 0; i < s.warmup + s.runs; ++i) {
    // Even runs go a, b and odd runs b, a, so neither side always profits from what the other left
    // in the caches.
    const bool aFirst = i % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      const bool isA = (k == 0) == aFirst;
      const Side& side = isA ? a : b;
      if (side.setup) side.setup();
      RunResult r = side.measure ? side.measure(i) : Run(side.command(i));
      // Must come before the next setup, which may replace files that a leftover process still
      // uses.
      EndStragglers(keep);
      if (i < s.warmup) continue;
      Samples& into = isA ? sa : sb;
      // A failed run still enters the medians; Status shows the failure count beside the value.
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

void Restore(const std::string& from, const std::string& to) {
  // Files found only in `to` stay there.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::string TmpfsDir() {
  // A writable array, because mkdtemp puts the final name into it.
  char pattern[] = "/dev/shm/velmorant-bench.XXXXXX";
  return fs::is_directory("/dev/shm") && ::mkdtemp(pattern) ? pattern : "";
}

void SleepUntil(long long startNs, double seconds) {
  // Counted from startNs, so time already spent is not added to the wait; a moment in the past
  // returns at once.
  const long long at = startNs + static_cast<long long>(seconds * 1e9);
  const long long now = MonotonicNs();
  if (at > now) std::this_thread::sleep_for(std::chrono::nanoseconds(at - now));
}

Fixtures MakeFixtures(const Settings& s) {
  Fixtures f{s.scratch + "/fixtures"};
  RunResult r = Run({{Python(), s.benchSource() + "/gen_fixtures.py", f.dir}, BaseEnv(s)});
  if (r.status != 0) throw std::runtime_error("gen_fixtures.py failed");
  return f;
}

BundleRecipe Recipe(const Settings& s, const Fixtures& f, const std::string& name,
                    const std::string& extraConfig) {
  // Filled by position, in BundleRecipe's member order. The profile lies beside the .app, inside
  // the same directory.
  return {s.scratch + "/" + name, name, s.scratch + "/" + name + "/profile", extraConfig, s.bin(),
          s.benchBin() + "/bench_browser", f.icon()};
}

}  // namespace velmorant::bench
