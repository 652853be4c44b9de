// Starting programs from tests and benchmarks, waiting for them, and finding
// and ending what they leave behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmorant::testing {

struct RunResult {
  int exitStatus = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct RunOptions {
  // The program to start, when it is not argv[0] (argv may then be empty).
  std::string program;
  // Entries replace or extend the environment; an empty value unsets.
  std::map<std::string, std::string> env;
  // The child's whole environment, "NAME=value" each, in place of the test's
  // own changed by `env`.
  std::optional<std::vector<std::string>> environment;
  std::string cwd;
  std::string stdinText;  // Run only
  std::chrono::milliseconds timeout{60000};  // Run only: then the program is killed
  // Start only: files that take the program's standard output and error.
  std::string outFile;
  std::string errFile;
  // Descriptors given to the child as (ours, theirs), after its standard ones.
  std::vector<std::pair<int, int>> fds;
  // Runs in the child just before exec. The test process is single-threaded,
  // so it may call anything, but it must not return control to the test:
  // report failure with _exit.
  std::function<void()> beforeExec;
};

// Runs argv (argv[0] is the program path, no search) and waits for it,
// capturing its output. A program that cannot be started exits 127, as
// after a failed exec.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts argv without waiting; its standard descriptors are /dev/null unless
// `options` gives them. Returns the pid, whose process exits 127 when the
// program cannot be started; -1 only when no process can be made at all.
pid_t Start(const std::vector<std::string>& argv, const RunOptions& options = {});

// Start with the environment changed by `env` and a step before exec.
pid_t StartWith(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& env,
                const std::function<void()>& beforeExec = {});

// Whether `pid` is alive and not a zombie (orphans are reaped late here).
bool ProcessAlive(pid_t pid);

// SIGKILL to `pid`, and to its whole group when it leads one (what a shell
// it runs started goes too), then reaps it.
void KillAndReap(pid_t pid);

// The pid of a process that has ended and been reaped.
pid_t EndedPid();

// The raw wait status of `pid`, or nothing when it has not ended by the
// deadline (it is then left running).
std::optional<int> WaitForExitWithin(pid_t pid, std::chrono::milliseconds deadline);

// Holds children back until Open(): each child blocks in Pass() until every
// copy of the write end is closed. Both ends are close-on-exec.
class Gate {
 public:
  Gate();
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // In the child: returns once the gate is open.
  void Pass() const;
  void Open();

 private:
  int fds_[2];
};

// The fields split at NUL: an argument record, a /proc cmdline.
std::vector<std::string> SplitNul(const std::string& bytes);

struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t session = 0;
  std::vector<std::string> argv;
};

// Every live (not zombie) process, with its parent, session and arguments.
std::vector<ProcessInfo> ListProcesses();

// Whether `p` was started with `arg`. Chromium may rewrite its argument area
// into one space-joined title (it does once it has a session bus), so a
// one-string record is searched for the argument as a word.
bool HasArgument(const ProcessInfo& p, const std::string& arg);

// The processes whose parent is this one, zombies included.
std::vector<pid_t> ChildProcesses();

// Makes this process the reaper of every orphan below it (instead of PID 1,
// which reaps late here), so a killed browser is gone as soon as the test
// reaps it and nothing a test started outlives it.
class OrphanCollector {
 public:
  OrphanCollector();
  ~OrphanCollector();
  OrphanCollector(const OrphanCollector&) = delete;
  OrphanCollector& operator=(const OrphanCollector&) = delete;

  bool ok() const { return ok_; }

  // Kills and reaps every child, then whatever was orphaned by that.
  static void KillAll();

 private:
  bool ok_ = false;
};

}  // namespace velmorant::testing
