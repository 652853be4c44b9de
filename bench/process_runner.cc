/*
 * Runs the benchmark's child processes, measures them from outside and clears up what they leave
 * behind. A run takes a clock reading, starts the command and reaps it with wait4, which also
 * yields its memory, CPU time and context switches. Processes orphaned by a launcher become
 * children here only after BecomeSubreaper, so that call has to come before launches whose
 * leftovers are to be waited for or ended.
 */
#include "bench/process_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/file_lock.h"
#include "common/profile_layout.h"
#include "tests/support/process.h"

namespace velmorant::bench {

long long MonotonicNs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

pid_t Start(const Command& command) {
  testing::RunOptions options;
  options.environment = command.env;
  options.fds = command.fds;
  return testing::Start(command.argv, options);
}

RunResult Wait(pid_t pid, long long startNs) {
  RunResult r;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return r;
  }
  r.ms = static_cast<double>(MonotonicNs() - startNs) / 1e6;
  r.maxrssKiB = usage.ru_maxrss;
  r.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  r.voluntary = usage.ru_nvcsw;
  // A signal is reported as 128 plus its number, so SIGKILL gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

RunResult RunLauncher(const Command& command, const std::string& profileDir) {
  // Measured first, so the waiting below is not part of the launcher's time.
  RunResult r = Run(command);
  // Taken and let go: the record is written.
  { PrivateFileLock claim(profileDir + "/" + profile::kClaimFile, std::chrono::seconds(10)); }
  // The process the launcher handed over to runs the launcher's executable.
  char* real = ::realpath(command.argv.at(0).c_str(), nullptr);
  // The exe link in /proc holds a resolved path, so the comparison needs one too.
  const std::string executable = real != nullptr ? real : command.argv.at(0);
  std::free(real);
  const auto handing = [&] {
    for (pid_t pid : testing::ChildProcesses()) {
      char exe[4096];
      const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe);
      if (n > 0 && std::string(exe, static_cast<size_t>(n)) == executable) return true;
    }
    return false;
  };
  const long long deadline = MonotonicNs() + 10'000'000'000LL;
  while (handing() && MonotonicNs() < deadline) {
    const timespec pause{0, 100'000};
    ::nanosleep(&pause, nullptr);
  }
  return r;
}

RunResult Run(const Command& command) {
  const long long start = MonotonicNs();
  const pid_t pid = Start(command);
  if (pid < 0) return RunResult{};
  return Wait(pid, start);
}

void BecomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

void ReapEnded() {
  int status;
  while (::waitpid(-1, &status, WNOHANG) > 0) {
  }
}

// Repeats because killing a process hands its own children to this one; they show up in the next
// pass.
void EndStragglers(const std::set<pid_t>& keep) {
  for (;;) {
    ReapEnded();
    bool any = false;
    for (pid_t pid : testing::ChildProcesses()) {
      if (keep.count(pid)) continue;
      any = true;
      ::kill(pid, SIGKILL);
      int status;
      ::waitpid(pid, &status, 0);
    }
    if (!any) return;
  }
}

// Sums over threads, since each has its own counter. Returns -1 when the process is gone; threads
// that have ended no longer count.
long VoluntarySwitches(pid_t pid) {
  const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(taskDir.c_str());
  if (!dir) return -1;
  long total = 0;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream status(taskDir + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      constexpr char kKey[] = "voluntary_ctxt_switches:";
      // Matching at the start of the line leaves out the nonvoluntary counter; sizeof counts the
      // final NUL, hence the 1.
      if (line.rfind(kKey, 0) == 0) total += std::strtol(line.c_str() + sizeof kKey - 1, nullptr, 10);
    }
  }
  ::closedir(dir);
  return total;
}

}  // namespace velmorant::bench
