// Whole-process measurement for the benchmark driver: the tests' process
// starter timed with wait4 and its rusage, and clean-up of the background
// processes a launch leaves behind.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmorant::bench {

struct Command {
  std::vector<std::string> argv;  // argv[0] is the program, started as is
  std::vector<std::string> env;   // the child's whole environment
  // Descriptors given to the child as (ours, theirs); 0 to 2 are /dev/null
  // unless given here.
  std::vector<std::pair<int, int>> fds;
};

struct RunResult {
  double ms = 0;         // from the spawn until wait4 returned
  double cpuMs = 0;      // ru_utime + ru_stime of the process itself
  long maxrssKiB = 0;    // ru_maxrss
  long voluntary = 0;    // ru_nvcsw
  int status = -1;       // exit status, or 128 + signal
};

// Starts `command`; a program that cannot be started exits 127.
pid_t Start(const Command& command);
// Waits for `pid` started at `startNs` (MonotonicNs()).
RunResult Wait(pid_t pid, long long startNs);
// Start and Wait.
RunResult Run(const Command& command);

// Runs a bundle's launcher: the time is its own, to its exit. Then, untimed,
// waits until the launch it began is complete: the process it handed the
// rest to has let go of the bundle claim in `profileDir` (the browser's
// record is written) and ended (the watchers are started). Ending the
// stragglers earlier would cut launches short, and the kernel finishes off
// a killed process (closing its files, the claim among them) after it has
// been reaped, while the next run is being timed.
RunResult RunLauncher(const Command& command, const std::string& profileDir);

long long MonotonicNs();

// Orphaned descendants (the launcher's browser and watchers) become children
// of this process, so that they can be reaped and ended between runs.
void BecomeSubreaper();
// Kills with SIGKILL and reaps every child of this process not in `keep`,
// until none is left.
void EndStragglers(const std::set<pid_t>& keep);
// Reaps children that have already ended, without waiting.
void ReapEnded();

// Voluntary context switches of all threads of `pid`; -1 when it is gone.
long VoluntarySwitches(pid_t pid);

}  // namespace velmorant::bench
