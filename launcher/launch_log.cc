#include "launcher/launch_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/directory.h"
#include "common/file_lock.h"
#include "launcher/paths.h"

namespace velmorant {
namespace {

// Other launchers hold the lock for one append; longer means one is stuck.
constexpr std::chrono::milliseconds kLockWait{2000};

}  // namespace

std::string LaunchLogPath(std::string_view home) {
  return std::string(home) + "/Library/Logs/Velmorant/launch.log";
}

std::string FormatLogLine(std::time_t when, std::string_view execName, std::string_view message) {
  struct tm tm;
  gmtime_r(&when, &tm);
  // By hand: strftime would load the time zone database for a UTC stamp.
  std::string line;
  const auto digits = [&line](int value, int width) {
    char text[12];
    int n = 0;
    for (unsigned v = value < 0 ? 0u : static_cast<unsigned>(value); n < width || v != 0; v /= 10)
      text[n++] = static_cast<char>('0' + v % 10);
    while (n > 0) line += text[--n];
  };
  digits(tm.tm_year + 1900, 4);
  line += '-';
  digits(tm.tm_mon + 1, 2);
  line += '-';
  digits(tm.tm_mday, 2);
  line += 'T';
  digits(tm.tm_hour, 2);
  line += ':';
  digits(tm.tm_min, 2);
  line += ':';
  digits(tm.tm_sec, 2);
  line += "Z [";
  line += execName;
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

LaunchLog::LaunchLog(std::string path, std::string execName, long long limit)
    : path_(std::move(path)), execName_(std::move(execName)), limit_(limit) {}

void LaunchLog::logLaunch(std::string_view message) const {
  const std::string dir = ParentPath(path_);
  CreatePrivateDirectories(dir);
  // Without the lock (held past the wait by a stuck launcher) the line is
  // still written; only a rotation at that moment could lose it.
  const PrivateFileLock lock(dir + "/.launch.log.lock", kLockWait);

  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && st.st_size > limit_) ::unlink(path_.c_str());

  std::string line = FormatLogLine(std::time(nullptr), execName_, message);
  // Never through a link, never waiting on a FIFO, and this user's alone.
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0600);
  if (fd < 0) return;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
  }
  ::close(fd);
}

}  // namespace velmorant
