#include "launcher/browser_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/directory.h"
#include "launcher/paths.h"

namespace velmorant {
namespace {

// Enough for the last lines a browser writes before it gives up.
constexpr long long kTail = 16384;

// Leaves room for "browser-" and ".log" within a file name's 255 bytes.
constexpr size_t kNameLimit = 200;

bool IsPlainIdentifier(std::string_view id) {
  if (id.empty() || id.size() > kNameLimit || id.front() == '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-' || c == '_';
  });
}

int OpenForAppending(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                0600);
}

}  // namespace

std::string BrowserLogPath(std::string_view launchLogPath, const Config& config,
                           std::string_view execName) {
  const std::string name = IsPlainIdentifier(config.BUNDLE_ID)
                               ? config.BUNDLE_ID
                               : std::string(execName.substr(0, kNameLimit));
  return JoinPath(ParentPath(launchLogPath), "browser-" + name + ".log");
}

std::string BrowserLogPath(const Launch& launch) {
  return BrowserLogPath(launch.log.path(), launch.config, launch.log.execName());
}

BrowserLog OpenBrowserLog(const std::string& path, long long limit) {
  int fd = OpenForAppending(path);
  // The launch log's directory is made by its first line, which a first
  // launch writes only after the browser has started.
  if (fd < 0 && errno == ENOENT && CreatePrivateDirectories(ParentPath(path)))
    fd = OpenForAppending(path);
  if (fd < 0) return {};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return {};
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  long long start = st.st_size;
  if (start > limit && ::ftruncate(fd, 0) == 0) start = 0;
  return {fd, start};
}

std::string ReadBrowserOutput(const std::string& path, long long start) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Emptied meanwhile by the next launch: what is there is newer still.
    long long from = st.st_size < start ? 0 : start;
    from = std::max(from, static_cast<long long>(st.st_size) - kTail);
    out.resize(static_cast<size_t>(st.st_size - from));
    const ssize_t n = ::pread(fd, out.data(), out.size(), from);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  ::close(fd);
  return out;
}

}  // namespace velmorant
