#include "launcher/profile.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "common/directory.h"
#include "common/file_status.h"
#include "launcher/accounts.h"
#include "launcher/singleton_entry.h"

namespace velmorant {
namespace {

// A file, a link (never what it names) or a directory with all it holds.
void RemoveItem(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void CreateDirectories(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
}

std::optional<std::string> LinkTarget(const std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

bool ProcessRuns(pid_t pid) {
  // kill(0, 0) would ask about our own process group, which always answers.
  return pid > 0 && ::kill(pid, 0) == 0;
}

// A lock entry the browser left behind: anything that is not a link, or a
// link naming a process that no longer runs. Links that name nothing are kept.
void RemoveStaleLockEntries(const std::string& profileDir) {
  for (const char* name : {"SingletonLock", "SingletonSocket", "SingletonCookie"}) {
    const std::string p = profileDir + "/" + name;
    if (!PathExists(p)) continue;
    std::optional<std::string> target = LinkTarget(p);
    if (!target) {
      RemoveItem(p);
      continue;
    }
    std::optional<pid_t> pid = SingletonOwnerPid(*target);
    if (pid && !ProcessRuns(*pid)) RemoveItem(p);
  }
}

void ClearSessions(const std::string& profileDir) {
  for (const std::string& account : accountDirs(profileDir)) {
    const std::string sessions = profileDir + "/" + account + "/Sessions";
    std::optional<std::vector<std::string>> names = ListDirectory(sessions);
    if (!names) continue;
    for (const std::string& name : *names) RemoveItem(sessions + "/" + name);
  }
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos;
       pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string ChromeTimestamp(double unixSeconds) {
  constexpr double kSecondsFrom1601To1970 = 11644473600;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  const double micros = (unixSeconds + kSecondsFrom1601To1970) * 1000000;
  // Only a clock before 1601, or some 292,000 years after it, falls outside.
  if (!std::isfinite(micros) || micros < 0 || micros >= kLimit) return "0";
  return std::to_string(static_cast<int64_t>(micros));
}

double CurrentUnixSeconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void prepareProfile(const Config& config, LazyScreens& screens,
                    const std::function<double()>& now) {
  const std::string& dir = config.PROFILE_DIR;

  RemoveStaleLockEntries(dir);

  CreateDirectories(dir + "/Default");

  if (!config.EXTENSION_REL_PATHS.empty()) CreateDirectories(dir + "/Extensions");
  for (const std::string& rel : config.EXTENSION_REL_PATHS) CreateDirectories(dir + "/" + rel);

  if (!config.RESTORE_SESSION) ClearSessions(dir);

  // The first-run text goes in already patched: the patch below then finds
  // nothing to change, and the file is written (and synced) once, not twice.
  const std::string prefsFile = dir + "/Default/Preferences";
  if (!PathExists(prefsFile))
    WriteFileAtomically(prefsFile, PatchPreferencesText(config.PREFS_JSON, config, screens)
                                       .value_or(config.PREFS_JSON));

  for (const std::string& account : accountDirs(dir))
    patchPreferences(dir + "/" + account + "/Preferences", config, screens);

  const std::string bookmarksFile = dir + "/Default/Bookmarks";
  if (!PathExists(bookmarksFile))
    WriteFileAtomically(bookmarksFile,
                        ReplaceAll(config.BOOKMARKS_JSON, "__CHROME_TS__", ChromeTimestamp(now())));

  // Already patched too, for the same reason.
  const std::string localState = dir + "/Local State";
  if (!PathExists(localState))
    WriteFileAtomically(localState, PatchLocalStateText(config.LOCAL_STATE_JSON, config)
                                        .value_or(config.LOCAL_STATE_JSON));
}

}  // namespace velmorant
