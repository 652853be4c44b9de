/*
 * Gives tests temporary directories, file access, paths to the programs under test, polling and a
 * private X server. The build directory comes from the environment, or else from a compiled-in
 * default. TempDir and XvfbServer tie their resource to an object's lifetime, and
 * WaitForLaunchRecord uses WaitUntil to poll a file lock.
 */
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

#include "common/profile_layout.h"

namespace velmorant::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmorant-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  // mkdtemp needs a writable, terminated buffer, because it overwrites the X characters in place.
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only test directories removable again.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // is_directory follows links, so without the second test a link would change the mode of its
    // target outside the tree. The mode is widened before the increment that descends into the
    // directory.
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

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(interval);
  }
  // A last look, so a condition that came true during the final sleep still counts, and a zero
  // deadline still checks once.
  return condition();
}

bool WaitForLaunchRecord(const std::string& profileDir, std::chrono::milliseconds deadline) {
  // O_NONBLOCK keeps the open from hanging should the path be a FIFO; LOCK_NB below leaves the
  // waiting to WaitUntil, where the deadline applies.
  const int fd = ::open((profileDir + "/" + profile::kClaimFile).c_str(),
                        O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return true;
  // Taken and let go at once: a launcher that comes meanwhile retries.
  const bool free = WaitUntil([fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }, deadline);
  if (free) ::flock(fd, LOCK_UN);
  ::close(fd);
  return free;
}

XvfbServer::XvfbServer(const std::string& geometry) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // -displayfd needs a descriptor that survives exec.
  int writeFd = ::fcntl(fds[1], F_DUPFD, 10);
  // F_DUPFD clears close-on-exec on the copy, so Xvfb can inherit this number while fds[1] still
  // closes at exec.
  std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(writeFd),
                                   "-screen", "0", geometry, "-noreset", "-nolisten", "tcp"};
  pid_ = Start(argv);
  ::close(writeFd);
  ::close(fds[1]);
  // Both write ends are closed here by now, so an Xvfb that exits early shows up as end of file
  // instead of a timeout.
  std::string number;
  struct pollfd p = {fds[0], POLLIN, 0};
  // The 10 seconds apply to each byte, not to the whole number. Output of "99" and a newline gives
  // ":99"; with no digits display_ stays empty and ok() is false.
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
