#include "launcher/launch_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "launcher/paths.h"

namespace velmorant {

std::string LaunchLogPath(std::string_view home) {
  return std::string(home) + "/Library/Logs/Velmorant/launch.log";
}

std::string FormatLogLine(std::time_t when, std::string_view execName, std::string_view message) {
  struct tm tm;
  gmtime_r(&when, &tm);
  char stamp[32];
  size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string line(stamp, n);
  line += " [";
  line += execName;
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

LaunchLog::LaunchLog(std::string path, std::string execName, long long limit)
    : path_(std::move(path)), execName_(std::move(execName)), limit_(limit) {}

void LaunchLog::logLaunch(std::string_view message) const {
  std::string dir = ParentPath(path_);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);

  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) ::flock(dirFd, LOCK_EX);

  struct stat st;
  if (::stat(path_.c_str(), &st) == 0 && st.st_size > limit_) ::unlink(path_.c_str());

  std::string line = FormatLogLine(std::time(nullptr), execName_, message);
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
  }
  if (dirFd >= 0) ::close(dirFd);  // releases the lock
}

}  // namespace velmorant
