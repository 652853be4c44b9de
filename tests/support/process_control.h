// Process control for fault and stress tests: starting a program with a step
// run in the child before exec, starting many at one instant, waiting with a
// deadline, and collecting every process orphaned below the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace velmorant::testing {

// Forks and execs argv (argv[0] is the program path) with the test's
// environment changed by `env` (an empty value unsets) and output to
// /dev/null. `beforeExec` runs in the child just before exec; the test process
// is single-threaded, so it may call anything, but it must not return control
// to the test: report failure with _exit.
inline pid_t StartWith(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env,
                       const std::function<void()>& beforeExec = {}) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (const auto& [name, value] : env) {
    if (value.empty())
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
  const int devnull = ::open("/dev/null", O_RDWR);
  ::dup2(devnull, 0);
  ::dup2(devnull, 1);
  ::dup2(devnull, 2);
  if (devnull > 2) ::close(devnull);
  if (beforeExec) beforeExec();
  ::execv(args[0], args.data());
  ::_exit(127);
}

// The pid of a process that has ended and been reaped.
inline pid_t EndedPid() {
  const pid_t pid = Start({"/bin/true"});
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Holds children back until Open(): each child blocks in Pass() until every
// copy of the write end is closed. Both ends are close-on-exec.
class Gate {
 public:
  Gate() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Gate() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // In the child: returns once the gate is open.
  void Pass() const {
    ::close(fds_[1]);
    char c;
    while (::read(fds_[0], &c, 1) < 0 && errno == EINTR) {
    }
  }
  void Open() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// The raw wait status of `pid`, or nothing when it has not ended by the
// deadline (it is then left running).
inline std::optional<int> WaitForExitWithin(pid_t pid, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The processes whose parent is this one, zombies included.
inline std::vector<pid_t> ChildProcesses() {
  std::vector<pid_t> out;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const std::string stat = ReadFile("/proc/" + name + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 4 >= stat.size()) continue;
    const size_t start = paren + 4;
    const size_t end = stat.find(' ', start);
    if (stat.compare(start, end - start, self) == 0) out.push_back(std::stoi(name));
  }
  return out;
}

// Makes this process the reaper of every orphan below it (instead of PID 1,
// which reaps late here), so a killed browser is gone as soon as the test
// reaps it and nothing a test started outlives it.
class OrphanCollector {
 public:
  OrphanCollector() { ok_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
  ~OrphanCollector() {
    KillAll();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  OrphanCollector(const OrphanCollector&) = delete;
  OrphanCollector& operator=(const OrphanCollector&) = delete;

  bool ok() const { return ok_; }

  // Kills and reaps every child, then whatever was orphaned by that.
  static void KillAll() {
    for (std::vector<pid_t> children = ChildProcesses(); !children.empty();
         children = ChildProcesses()) {
      for (pid_t pid : children) ::kill(pid, SIGKILL);
      for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    }
  }

 private:
  bool ok_ = false;
};

}  // namespace velmorant::testing
