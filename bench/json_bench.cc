// In-process costs of the Preferences and Local State patches on realistic
// documents, against the same edits through nlohmann::ordered_json (a full
// parse and re-serialisation, the usual way to edit JSON).
//
//   json_bench [benchmark flags] PREFERENCES LOCAL_STATE
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "common/atomic_file.h"
#include "bundle_config/config.h"
#include "launcher/json_text.h"
#include "launcher/prefs_patch.h"
#include "tests/support/reference_patch.h"

namespace {

using velmorant::Config;
using velmorant::LazyScreens;
using Json = nlohmann::ordered_json;

// The benchmarks are registered before main runs and take no arguments, so main fills these two
// before it starts them.
std::string preferences;
std::string localState;

// Both Preferences benchmarks use this configuration, so they are asked for the same edits.
Config BenchConfig() {
  Config c;
  c.PREFS_PATCH_HOMEPAGE = "https://例え.テスト/ホーム";
  return c;
}

// Parsing with exceptions off turns malformed text into a discarded value, which is no object, so
// the text comes back unchanged.
std::string NlohmannPatchPreferences(const std::string& text, const Config& config) {
  Json doc = Json::parse(text, nullptr, false);
  if (!doc.is_object()) return text;
  velmorant::testing::ReferencePatchPreferences(doc, config);
  return doc.dump();
}

void BM_PatchPreferencesText(benchmark::State& state) {
  const Config config = BenchConfig();
  // Built once, outside the timed loop, with an empty screen list.
  LazyScreens screens([] { return std::vector<velmorant::platform::Screen>{}; });
  for (auto _ : state) {
    auto out = velmorant::PatchPreferencesText(preferences, config, screens);
    benchmark::DoNotOptimize(out);
  }
  // Turns the time into throughput: 100 iterations over 1 MiB count as 100 MiB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * preferences.size()));
}
// JsonInProcess finds results by these function names and prints real_time as milliseconds, so a
// change of name or unit here must be made there too.
BENCHMARK(BM_PatchPreferencesText)->Unit(benchmark::kMillisecond);

void BM_NlohmannPatchPreferences(benchmark::State& state) {
  const Config config = BenchConfig();
  for (auto _ : state) {
    auto out = NlohmannPatchPreferences(preferences, config);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * preferences.size()));
}
BENCHMARK(BM_NlohmannPatchPreferences)->Unit(benchmark::kMillisecond);

void BM_ValidateOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velmorant::json_text::IsValid(preferences));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * preferences.size()));
}
BENCHMARK(BM_ValidateOnly)->Unit(benchmark::kMillisecond);

void BM_PatchLocalStateText(benchmark::State& state) {
  const Config config = BenchConfig();
  for (auto _ : state) {
    auto out = velmorant::PatchLocalStateText(localState, config);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PatchLocalStateText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the flags it knows from argv, leaving the program name and two paths; an
  // unknown flag stays and ends in the usage message.
  benchmark::Initialize(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: json_bench [benchmark flags] PREFERENCES LOCAL_STATE\n");
    return 2;
  }
  auto prefs = velmorant::ReadWholeFile(argv[1]);
  auto local = velmorant::ReadWholeFile(argv[2]);
  if (!prefs || !local) {
    std::fprintf(stderr, "json_bench: cannot read the fixtures\n");
    return 1;
  }
  // Set before the run, so reading the files is not timed.
  preferences = std::move(*prefs);
  localState = std::move(*local);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
