#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmorant::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmorant-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only test directories removable again.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string BuildDir() {
  const char* d = std::getenv("VELMORANT_BUILD_DIR");
  return d && *d ? d : std::string(VELMORANT_DEFAULT_BUILD_DIR);
}

std::string SourceDir() { return VELMORANT_SOURCE_DIR; }

std::string BinPath(const std::string& program) { return BuildDir() + "/bin/" + program; }

namespace {
const char* InstalledBundleTool() {
  const char* tool = std::getenv("VELMORANT_BUNDLE_TOOL");
  return tool && *tool ? tool : nullptr;
}
}  // namespace

std::vector<std::string> BundleToolCommand() {
  if (const char* tool = InstalledBundleTool()) return {tool};
  return {SourceDir() + "/bundletool/make-bundle", "--bin-dir", BuildDir() + "/bin"};
}

std::string RuntimeDir() {
  // The installed tool lies in the runtime directory, reached through a link.
  if (const char* tool = InstalledBundleTool())
    return fs::weakly_canonical(tool).parent_path().string();
  return BuildDir() + "/bin";
}

namespace {

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) {
    if (v.empty())
      env.erase(k);
    else
      env[k] = v;
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

pid_t ForkExec(const std::vector<std::string>& argvIn, const RunOptions& options, int inFd,
               int outFd, int errFd) {
  std::vector<std::string> argv = argvIn;
  std::vector<std::string> env = MergedEnvironment(options.env);
  std::vector<char*> argvP = Pointers(argv);
  std::vector<char*> envP = Pointers(env);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(argvP[0], argvP.data(), envP.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = ForkExec(argv, options, inPipe[0], outPipe[1], errPipe[1]);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!options.stdinText.empty()) {
    ssize_t ignored = ::write(inPipe[1], options.stdinText.data(), options.stdinText.size());
    (void)ignored;
  }
  ::close(inPipe[1]);

  RunResult r;
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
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
  if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

pid_t Start(const std::vector<std::string>& argv, const RunOptions& options) {
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = ForkExec(argv, options, devnull, devnull, devnull);
  ::close(devnull);
  return pid;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

bool WaitForLaunchRecord(const std::string& profileDir, std::chrono::milliseconds deadline) {
  const int fd = ::open((profileDir + "/.launcher.claim").c_str(),
                        O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return true;
  // Taken and let go at once: a launcher that comes meanwhile retries.
  const bool free = WaitUntil([fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }, deadline);
  if (free) ::flock(fd, LOCK_UN);
  ::close(fd);
  return free;
}

bool ProcessAlive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
}

XvfbServer::XvfbServer(const std::string& geometry) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // -displayfd needs a descriptor that survives exec.
  int writeFd = ::fcntl(fds[1], F_DUPFD, 10);
  RunOptions o;
  std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(writeFd),
                                   "-screen", "0", geometry, "-noreset", "-nolisten", "tcp"};
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_ = ForkExec(argv, o, devnull, devnull, devnull);
  ::close(devnull);
  ::close(writeFd);
  ::close(fds[1]);
  std::string number;
  struct pollfd p = {fds[0], POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace velmorant::testing
