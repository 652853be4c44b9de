#include "launcher/launch_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/directory.h"
#include "common/file_lock.h"
#include "launcher/paths.h"

namespace velmorant {
namespace {

// Other launchers hold the lock for one append; longer means one is stuck.
constexpr std::chrono::milliseconds kLockWait{2000};

// Year, month (1-12) and day of the proleptic Gregorian calendar for a count
// of days since 1970-01-01 (H. Hinnant's civil_from_days).
void CivilFromDays(long long days, long long* year, int* month, int* day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long shifted = (5 * dayOfYear + 2) / 153;  // March = 0
  *day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  *month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

std::string LaunchLogPath(std::string_view home) {
  return std::string(home) + "/Library/Logs/Velmorant/launch.log";
}

std::string FormatLogLine(std::time_t when, std::string_view execName, std::string_view message) {
  // By hand: gmtime and strftime load the time zone database, even for UTC.
  const long long seconds = static_cast<long long>(when);
  long long days = seconds / 86400;
  long long secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  long long year;
  int month, day;
  CivilFromDays(days, &year, &month, &day);
  std::string line;
  const auto digits = [&line](long long value, int width) {
    char text[24];
    int n = 0;
    for (unsigned long long v = value < 0 ? 0 : static_cast<unsigned long long>(value);
         n < width || v != 0; v /= 10)
      text[n++] = static_cast<char>('0' + v % 10);
    while (n > 0) line += text[--n];
  };
  digits(year, 4);
  line += '-';
  digits(month, 2);
  line += '-';
  digits(day, 2);
  line += 'T';
  digits(secondOfDay / 3600, 2);
  line += ':';
  digits(secondOfDay / 60 % 60, 2);
  line += ':';
  digits(secondOfDay % 60, 2);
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
  std::optional<PrivateFileLock> lock(std::in_place, dir + "/.launch.log.lock", kLockWait);

  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && st.st_size > limit_) ::unlink(path_.c_str());

  std::string line = FormatLogLine(std::time(nullptr), execName_, message);
  // Never through a link, never waiting on a FIFO, and this user's alone.
  const auto open = [this] {
    return ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0600);
  };
  int fd = open();
  // Out of descriptors, the line matters more than the lock.
  if (fd < 0 && errno == EMFILE && lock->held()) {
    lock.reset();
    fd = open();
  }
  if (fd < 0) return;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
  }
  ::close(fd);
}

}  // namespace velmorant
