/*
 * Starts programs, collects their output and exit status, and finds and kills processes through
 * /proc. Run and Start differ in the descriptors they prepare and whether they wait; both go
 * through StartProcess, which picks posix_spawn or fork. A failed start still yields a real child
 * that exits with 126 or 127, so callers wait for it like any other. OrphanCollector relies on
 * ChildProcesses to find what a killed program left behind.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/spawn.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace velmorant::testing {
namespace {

// `environment`, when set, wins outright and `env` is not looked at. Otherwise the map lets `env`
// override inherited names without leaving duplicates.
std::vector<std::string> Environment(const RunOptions& options) {
  if (options.environment) return *options.environment;
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : options.env) {
    if (v.empty())
      env.erase(k);
    else
      env[k] = v;
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// Callers signal and reap the pid they get: never hand them -1 (kill(-1)
// reaches every process), but a child that fails as a failed exec would.
pid_t FailedChild(int status) {
  // _exit skips the exit handlers and the flushing of stdio buffers that the child copied from the
  // test.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(status);
  return pid;
}

// The one way a program is started here, with `in`, `out` and `err` as its
// standard descriptors. posix_spawn where it can: the benchmarks time it.
pid_t StartProcess(const std::vector<std::string>& argv, const RunOptions& options, int in,
                   int out, int err) {
  const std::string& program =
      options.program.empty() && !argv.empty() ? argv[0] : options.program;
  if (program.empty()) return FailedChild(127);
  const platform::CArgv args(argv);
  const platform::CArgv env(Environment(options));
  // posix_spawn has no way to run a callback in the child, so only a start with beforeExec needs
  // the fork below.
  if (!options.beforeExec) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // File actions run in the order added, so these see descriptors 0 to 2 already replaced.
    for (const auto& [ours, theirs] : options.fds)
      posix_spawn_file_actions_adddup2(&actions, ours, theirs);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : FailedChild(127);
  }
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
  // dup2 of a descriptor onto itself changes nothing and would leave close-on-exec set, so that
  // case clears the flag instead.
  for (const auto& [ours, theirs] : options.fds)
    if ((ours == theirs ? ::fcntl(ours, F_SETFD, 0) : ::dup2(ours, theirs)) < 0) ::_exit(126);
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  // Runs last, so the descriptors and directory are set up before a step such as
  // OtherAccount::Become gives up the rights of the test.
  options.beforeExec();
  ::execve(program.c_str(), args.data(), env.data());
  ::_exit(127);
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  // Close-on-exec keeps the original pipe ends out of the program; the copies that dup2 makes do
  // not have the flag. If the child inherited inPipe[1], it would hold its own input open and not
  // see it end.
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  // The child's ends are closed here straight afterwards: an outPipe[1] left open in this process
  // would keep read from reporting end of file.
  const pid_t pid = StartProcess(argv, options, inPipe[0], outPipe[1], errPipe[1]);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  RunResult r;
  if (pid < 0) {
    for (int fd : {inPipe[1], outPipe[0], errPipe[0]}) ::close(fd);
    return r;
  }
  // A program that exits without reading its input then makes write fail instead of killing the
  // test. The setting stays in force for the whole process.
  signal(SIGPIPE, SIG_IGN);
  if (!options.stdinText.empty()) {
    ssize_t ignored = ::write(inPipe[1], options.stdinText.data(), options.stdinText.size());
    (void)ignored;
  }
  ::close(inPipe[1]);

  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  // Ends when both pipes reach end of file, not when the program exits, so a descendant that keeps
  // the output open holds the loop until the deadline.
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP leads to a read as well, so output still in the pipe is drained before the end is
      // seen.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // After a timeout this gives exitStatus -1 and signal SIGKILL, with the output read so far.
  if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

pid_t Start(const std::vector<std::string>& argv, const RunOptions& options) {
  // An empty name means /dev/null, opened for reading and writing because it serves as input as
  // well as output.
  const auto open = [](const std::string& file) {
    return file.empty() ? ::open("/dev/null", O_RDWR | O_CLOEXEC)
                        : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  };
  const int in = open(""), out = open(options.outFile), err = open(options.errFile);
  const pid_t pid =
      in < 0 || out < 0 || err < 0 ? FailedChild(126) : StartProcess(argv, options, in, out, err);
  for (int fd : {in, out, err})
    if (fd >= 0) ::close(fd);
  return pid;
}

pid_t StartWith(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& env,
                const std::function<void()>& beforeExec) {
  RunOptions options;
  options.env = env;
  options.beforeExec = beforeExec;
  return Start(argv, options);
}

bool ProcessAlive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold ")", so the last one counts: in "42 (a) b) Z 1" the
  // state is two characters after it.
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
}

void KillAndReap(pid_t pid) {
  // kill gives 0 and negative pids a wider meaning: a group, or every process.
  if (pid <= 0) return;
  ::kill(::getpgid(pid) == pid ? -pid : pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

pid_t EndedPid() {
  const pid_t pid = Start({"/bin/true"});
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::optional<int> WaitForExitWithin(pid_t pid, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return std::nullopt;
    // Checked after waitpid, so a deadline of zero still looks once. A pid that is not a child has
    // already returned nothing above.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Gate::Gate() {
  if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
}

Gate::~Gate() {
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

// The child must close its own copy of the write end first, or its read would wait on itself. No
// byte is ever written: the read returns 0 once the last copy is closed.
void Gate::Pass() const {
  ::close(fds_[1]);
  char c;
  while (::read(fds_[0], &c, 1) < 0 && errno == EINTR) {
  }
}

void Gate::Open() {
  if (fds_[1] >= 0) ::close(fds_[1]);
  // Makes a second Open harmless and keeps the destructor from closing the number again.
  fds_[1] = -1;
}

// A final NUL adds no empty field, but empty ones in between are kept: "a", NUL, NUL, "b", NUL
// gives "a", "" and "b". A tail without NUL counts as a field.
std::vector<std::string> SplitNul(const std::string& bytes) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t nul = bytes.find('\0', pos);
    if (nul == std::string::npos) nul = bytes.size();
    out.push_back(bytes.substr(pos, nul - pos));
    pos = nul + 1;
  }
  return out;
}

namespace {

bool IsPid(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), ::isdigit);
}

// The fields of /proc/PID/stat after the name, which may hold anything.
std::optional<std::istringstream> StatFields(const std::string& pid) {
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  return std::istringstream(stat.substr(paren + 1));
}

}  // namespace

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename();
    if (!IsPid(name)) continue;
    std::optional<std::istringstream> fields = StatFields(name);
    if (!fields) continue;
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    *fields >> state >> ppid >> pgrp >> session;
    // Also drops a process whose record came back incomplete.
    if (!*fields || state == 'Z') continue;
    ProcessInfo p;
    p.pid = static_cast<pid_t>(std::stol(name));
    p.parent = static_cast<pid_t>(ppid);
    p.session = static_cast<pid_t>(session);
    p.argv = SplitNul(ReadFile("/proc/" + name + "/cmdline"));
    out.push_back(std::move(p));
  }
  return out;
}

bool HasArgument(const ProcessInfo& p, const std::string& arg) {
  if (std::find(p.argv.begin(), p.argv.end(), arg) != p.argv.end()) return true;
  // The added spaces make the match a whole word, even at either end: "--foo" is not found in "app
  // --foo=1".
  return p.argv.size() == 1 && (" " + p.argv[0] + " ").find(" " + arg + " ") != std::string::npos;
}

std::vector<pid_t> ChildProcesses() {
  std::vector<pid_t> out;
  const long self = ::getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (!IsPid(name)) continue;
    std::optional<std::istringstream> fields = StatFields(name);
    char state = 0;
    long ppid = 0;
    // No check of the state: KillAll has to see zombies in order to reap them.
    if (fields && *fields >> state >> ppid && ppid == self) out.push_back(std::stoi(name));
  }
  return out;
}

OrphanCollector::OrphanCollector() { ok_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

OrphanCollector::~OrphanCollector() {
  // Comes before the reaper role is given up, so that orphans made by the killing still arrive
  // here.
  KillAll();
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

void OrphanCollector::KillAll() {
  // Killing a shell hands its children to this process, and the next scan finds them. Each round
  // reaps before rescanning, so those orphans have been passed on by then.
  for (std::vector<pid_t> children = ChildProcesses(); !children.empty();
       children = ChildProcesses()) {
    for (pid_t pid : children) ::kill(pid, SIGKILL);
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace velmorant::testing
