#include "launcher/profile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "common/directory.h"
#include "common/file_status.h"
#include "common/profile_layout.h"
#include "launcher/accounts.h"
#include "launcher/singleton_entry.h"

namespace velmorant {
namespace {

// The profile's directories are this user's alone, as the browser makes them.
void CreateDirectories(const std::string& path) { CreatePrivateDirectories(path); }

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
void RemoveStaleLockEntries(const std::string& profileDir, int dirFd) {
  for (const char* name : profile::kSingletonEntries) {
    const std::string p = profileDir + "/" + name;
    if (!PathExists(p)) continue;
    std::optional<std::string> target = LinkTarget(p);
    if (!target) {
      RemoveEntryAt(dirFd, name);
      continue;
    }
    std::optional<pid_t> pid = SingletonOwnerPid(*target);
    if (pid && !ProcessRuns(*pid)) RemoveEntryAt(dirFd, name);
  }
  // The browser leaves its DevTools port behind when it ends; with no browser
  // holding the profile, the port named there may be anyone's listener now.
  struct stat st;
  if (::fstatat(dirFd, profile::kSingletonLock, &st, AT_SYMLINK_NOFOLLOW) != 0)
    ::unlinkat(dirFd, profile::kDevToolsPortFile, 0);
}

// Deleting goes through descriptors opened without following links, so a
// "Sessions" (or account) link cannot lead the clean-up out of the profile.
void ClearSessions(int dirFd, const std::vector<std::string>& accounts) {
  for (const std::string& account : accounts) {
    const int accountFd = OpenDirectoryAt(dirFd, account);
    if (accountFd < 0) continue;
    const int sessionsFd = OpenDirectoryAt(accountFd, profile::kSessionsDir);
    ::close(accountFd);
    if (sessionsFd < 0) continue;
    for (const std::string& name : ListDirectoryAt(sessionsFd).value_or(std::vector<std::string>{}))
      RemoveEntryAt(sessionsFd, name);
    ::close(sessionsFd);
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

// Missing, or left empty by a crash before its first-run text reached the disk.
bool NeedsFirstRunText(const std::string& path, std::string_view text) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode) && st.st_size == 0 && !text.empty();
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

std::vector<std::string> prepareProfile(const Config& config, LazyScreens& screens,
                                        const std::function<double()>& now, bool created,
                                        std::string* problem) {
  const std::string& dir = config.PROFILE_DIR;
  std::vector<std::string> unsynced;
  // Called right after the failed step, while errno still tells why.
  const auto noteProblem = [problem](const std::string& path) {
    if (problem != nullptr && problem->empty()) *problem = path + ": " + std::strerror(errno);
  };
  const auto needsFirstRun = [created](const std::string& path, std::string_view text) {
    return created || NeedsFirstRunText(path, text);
  };
  const auto writeFirstRun = [&unsynced, &noteProblem, created](const std::string& path,
                                                                std::string_view text) {
    // In a directory made a moment ago under the claim nothing reads the file
    // before the browser starts, so it needs no temporary and rename; a crash
    // leaves a text of up to a page missing, empty (written again next time)
    // or whole, a longer one possibly cut, so that one still takes the rename.
    constexpr size_t kPage = 4096;
    const bool written = created && text.size() <= kPage
                             ? WriteNewFile(path, text)
                             : WriteFileAtomically(path, text, Durability::kReadersOnly);
    if (written)
      unsynced.push_back(path);
    else
      noteProblem(path);
  };

  const int dirFd = created ? -1 : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) RemoveStaleLockEntries(dir, dirFd);

  const std::string defaultAccount = dir + "/" + profile::kDefaultAccount;
  if (!CreatePrivateDirectories(defaultAccount)) noteProblem(defaultAccount);

  if (!config.EXTENSION_REL_PATHS.empty())
    CreateDirectories(dir + "/" + profile::kExtensionsDir);
  for (const std::string& rel : config.EXTENSION_REL_PATHS) CreateDirectories(dir + "/" + rel);

  // Listed once: clearing sessions adds or removes no account.
  const std::vector<std::string> accounts =
      created ? std::vector<std::string>{profile::kDefaultAccount} : accountDirs(dir);
  if (dirFd >= 0) {
    if (!config.RESTORE_SESSION) ClearSessions(dirFd, accounts);
    ::close(dirFd);
  }

  // The first-run text goes in already patched (a text the patch cannot
  // read goes in as it is), so the file is written once and not read again.
  const std::string prefsFile = dir + "/" + profile::kDefaultPreferences.data();
  const bool prefsWritten = needsFirstRun(prefsFile, config.PREFS_JSON);
  if (prefsWritten)
    writeFirstRun(prefsFile, PatchPreferencesText(config.PREFS_JSON, config, screens)
                                 .value_or(config.PREFS_JSON));

  for (const std::string& account : accounts) {
    if (account == profile::kDefaultAccount && prefsWritten) continue;
    patchPreferences(dir + "/" + account + "/" + profile::kPreferencesFile, config, screens);
  }

  const std::string bookmarksFile = dir + "/" + profile::kDefaultBookmarks.data();
  if (needsFirstRun(bookmarksFile, config.BOOKMARKS_JSON))
    writeFirstRun(bookmarksFile,
                  ReplaceAll(config.BOOKMARKS_JSON, "__CHROME_TS__", ChromeTimestamp(now())));

  // Already patched too, for the same reason.
  const std::string localState = dir + "/" + profile::kLocalStateFile;
  if (needsFirstRun(localState, config.LOCAL_STATE_JSON))
    writeFirstRun(localState, PatchLocalStateText(config.LOCAL_STATE_JSON, config)
                                  .value_or(config.LOCAL_STATE_JSON));
  return unsynced;
}

}  // namespace velmorant
