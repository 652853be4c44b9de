// What every benchmark subject shares: the settings of one run of
// velmorant_bench, the two-sided interleaved measurement, the fixtures.
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_bundle.h"
#include "bench/process_runner.h"
#include "bench/report.h"

namespace velmorant::bench {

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
extern std::set<pid_t> keep;

void Progress(const std::string& text);
std::string Python();
std::vector<std::string> BaseEnv(const Settings& s);
std::vector<std::string> With(std::vector<std::string> env, const std::string& entry);

struct Side {
  std::function<void()> setup;  // outside the timing
  std::function<Command(int run)> command;
  // When set, measures the run in place of running `command` to its end.
  std::function<RunResult(int run)> measure;
};

struct Samples {
  std::vector<RunResult> runs;
  int failures = 0;  // runs whose exit status was not 0
  std::vector<double> ms() const;
  double medianMs() const;
  double medianCpuMs() const;
  long medianRss() const;
  // "12.3 ms (11.9–13.0)": the median and the middle half of the runs.
  std::string spread() const;
};

// Runs the two sides alternately, each pair in the opposite order to the one
// before, and ends what each run left behind before the next.
std::pair<Samples, Samples> Interleave(const Settings& s, const Side& a, const Side& b);

// `value`, with the number of failed runs when there were any.
std::string Status(const Samples& samples, const std::string& value);

void Sync();
// The files of `from` copied over those of `to`, every entry restored.
void Restore(const std::string& from, const std::string& to);
// A directory on tmpfs, where a sync costs nothing; empty when there is none.
std::string TmpfsDir();
void SleepUntil(long long startNs, double seconds);

struct Fixtures {
  std::string dir;
  std::string profile() const { return dir + "/profile"; }
  std::string icon() const { return dir + "/icon.icns"; }
};

Fixtures MakeFixtures(const Settings& s);

BundleRecipe Recipe(const Settings& s, const Fixtures& f, const std::string& name,
                    const std::string& extraConfig = "");

}  // namespace velmorant::bench
