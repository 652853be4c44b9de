// The launch log shared by every bundle of the user: one time-stamped line per event.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace velmorant {

inline constexpr long long kLaunchLogLimit = 524288;

// home + "/Library/Logs/Velmorant/launch.log".
std::string LaunchLogPath(std::string_view home);

// "2024-05-01T09:30:00Z [name] message\n".
std::string FormatLogLine(std::time_t when, std::string_view execName, std::string_view message);

class LaunchLog {
 public:
  // `limit`: the size above which the file is deleted before the next line.
  LaunchLog(std::string path, std::string execName, long long limit = kLaunchLogLimit);

  // Appends one line; never fails towards the caller. A file over the limit is
  // deleted first. Size check, deletion and append run under an flock on a
  // side file in the log directory, so no line written after a rotation is
  // lost. Directory (0700), file and lock (0600) are this user's alone.
  void logLaunch(std::string_view message) const;

  const std::string& path() const { return path_; }
  const std::string& execName() const { return execName_; }

 private:
  std::string path_;
  std::string execName_;
  long long limit_;
};

}  // namespace velmorant
