// The Preferences and Local State patches in process, against nlohmann::json.
#include "bench/subjects.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace velmorant::bench {

// Runs json_bench as a child with its standard output sent to a file, then picks the median of
// each benchmark from that JSON.
void JsonInProcess(const Settings& s, const Fixtures& f, Report& report) {
  Progress("JSON patches in process");
  const std::string out = s.scratch + "/json_bench.json";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // At least three repetitions, so a median means something: runs of 4 gives 3, runs of 20 gives
  // 10. Interleaving spreads a drift of the machine over all benchmarks.
  Run({{s.benchBin() + "/json_bench", "--benchmark_repetitions=" + std::to_string(std::max(3, s.runs / 2)),
        "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
        "--benchmark_min_time=0.2", "--benchmark_format=json", f.profile() + "/Default/Preferences",
        f.profile() + "/Local State"},
       BaseEnv(s),
       {{fd, 1}}});
  ::close(fd);
  // Keyed by run_name, which lacks the suffix that aggregates carry in their name.
  std::map<std::string, double> median;
  // If json_bench gives up early the file is empty, parse throws, and one failed row replaces the
  // three below.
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
  // 12 ms against 3 ms reads as 4 times faster.
  report.Add({"Preferences patch, ~1 MiB, in process (PatchPreferencesText)", Millis(ours),
              "nlohmann::ordered_json parse, same edits, dump", Millis(theirs),
              Times(theirs / ours) + " faster", "", ""});
  report.Add({"JSON validation only, ~1 MiB, in process", Millis(median["BM_ValidateOnly"]), "", "",
              "", "", ""});
  report.Add({"Local State patch, ~240 KiB, in process", Millis(median["BM_PatchLocalStateText"]), "",
              "", "", "", ""});
}

}  // namespace velmorant::bench
