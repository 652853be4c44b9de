// The launcher's own launch sequence with a clock read as each phase ends.
// Installed in a bundle in place of the launcher, it launches exactly as the
// launcher does and writes one line "<phase> <microseconds>" per phase to
// descriptor 3, the last one as the launcher hands the rest of the launch to
// its child and ends.
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "launcher/launch_sequence.h"

namespace {

constexpr int kReportFd = 3;
constexpr int kMarks = 8;

struct Timestamp {
  const char* phase;
  long long ns;
};
Timestamp marks[kMarks];
int markCount = 0;

long long Now() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void Record(const char* name) {
  if (markCount < kMarks) marks[markCount++] = {name, Now()};
}

const char* PhaseName(velmorant::LaunchPhase phase) {
  using velmorant::LaunchPhase;
  switch (phase) {
    case LaunchPhase::kConfigured: return "configuration, paths and options";
    case LaunchPhase::kLocked: return "single instance (lock)";
    case LaunchPhase::kInnerApp: return "inner browser app";
    case LaunchPhase::kProfile: return "profile preparation and Preferences";
    case LaunchPhase::kLocalState: return "Local State";
    case LaunchPhase::kCommandLine: return "browser command line";
    case LaunchPhase::kLaunched: return "browser launch, the rest handed to a child";
  }
  return "?";
}

// Once: at the last phase, or at an exit that came before it.
void Report() {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::string text;
  for (int i = 1; i < markCount; ++i)
    text += std::string(marks[i].phase) + " " +
            std::to_string((marks[i].ns - marks[i - 1].ns) / 1000) + "\n";
  ssize_t ignored = ::write(kReportFd, text.data(), text.size());
  (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
  Record("start");
  std::atexit(Report);
  return velmorant::RunLaunch(argc, argv, {[](velmorant::LaunchPhase phase) {
                                Record(PhaseName(phase));
                                if (phase == velmorant::LaunchPhase::kLaunched) Report();
                              }});
}
