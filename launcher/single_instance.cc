#include "launcher/single_instance.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/atomic_file.h"
#include "common/file_lock.h"
#include "common/int_parse.h"
#include "common/profile_layout.h"
#include "common/utf8.h"
#include "launcher/accounts.h"
#include "launcher/browser_args.h"
#include "launcher/open_page.h"
#include "platform/process_args.h"
#include "platform/spawn.h"
#include "platform/system_log.h"
#include "platform/window_activate.h"

namespace velmorant {
namespace {

// A launcher that holds the claim longer than this is taken to be stuck; the
// waiting one then decides on the record alone.
constexpr std::chrono::seconds kClaimWait{20};

// Serialises claims among launchers of one bundle. The claim file sits in
// PROFILE_DIR, which is this user's alone by now, and only this user can open
// it, so no other account can hold the claim and stall every activation.
std::string ClaimFilePath(const Config& config) { return config.PROFILE_DIR + "/" + profile::kClaimFile; }

// White space and line breaks in the Unicode sense (categories Z*, the C0
// controls tab to carriage return, and NEL).
bool IsSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The recorded process id; records of 0 or below would address process groups
// when probed, so they count as no record. A record that is there but cannot
// be read now (too few descriptors, say) is not "no record": `readError`, when
// given, gets why.
std::optional<pid_t> RecordedPid(const std::string& lockFile, int* readError = nullptr) {
  std::optional<std::string> bytes = ReadWholeFile(lockFile);
  if (!bytes) {
    // Missing, or no regular file of a size a record has: a new record replaces it.
    if (readError != nullptr && errno != ENOENT && errno != ENOTDIR && errno != EINVAL &&
        errno != EFBIG && errno != ELOOP)
      *readError = errno;
    return std::nullopt;
  }
  std::optional<int32_t> n = ParseLockRecord(*bytes);
  if (!n || *n <= 0) return std::nullopt;
  return static_cast<pid_t>(*n);
}

// Whether `arg` is one of `args`. A process that has set its title (Chromium
// does, some time after its start) shows a single string instead: its
// arguments joined by spaces. There `arg` must stand as a whole word, followed
// by the next option or the end, so that a profile path with spaces still
// matches and a longer one does not.
bool HasArgument(const std::vector<std::string>& args, const std::string& arg) {
  if (std::find(args.begin(), args.end(), arg) != args.end()) return true;
  if (args.size() != 1) return false;
  const std::string_view title = args.front();
  for (size_t at = title.find(arg); at != std::string_view::npos; at = title.find(arg, at + 1)) {
    const std::string_view after = title.substr(at + arg.size());
    if ((at == 0 || title[at - 1] == ' ') && (after.empty() || after.starts_with(" -")))
      return true;
  }
  return false;
}

// Asks the running browser, through a second one that passes its command line
// on and ends, for a window of `account` showing `page` (the start page when
// none); true when that browser ran.
bool OpenWindow(const std::string& account, const std::optional<std::string>& page,
                const Launch& launch) {
  const std::string& bin = launch.paths.chromeBinPath;
  std::vector<std::string> argv{bin, "--user-data-dir=" + launch.config.PROFILE_DIR,
                                "--profile-directory=" + account};
  for (size_t i = 1; i < launch.args.size(); ++i) {
    std::string_view a = launch.args[i];
    if (a.starts_with("--window-position=") || a.starts_with("--window-size="))
      argv.push_back(launch.args[i]);
  }
  for (std::string& arg : startPageArgs(launch.config, &launch.log, page))
    argv.push_back(std::move(arg));

  platform::SpawnRequest request;
  request.path = bin;
  request.argv = std::move(argv);
  request.environment = platform::ChildEnvironment::kInherit;
  pid_t pid = 0;
  if (platform::Spawn(request, &pid) != 0) return false;
  platform::WaitForExit(pid);
  return true;
}

void openAccountWindow(const std::string& account, const Launch& launch) {
  if (OpenWindow(account, std::nullopt, launch))
    launch.log.logLaunch("起動中のアプリに、アカウント " + account + " の窓を開きました");
}

void bringToFront(const Config& config) {
  if (std::optional<pid_t> pid = RecordedPid(LockFilePath(config)))
    platform::ActivateWindowsOfProcess(*pid);
}

}  // namespace

std::string LockFilePath(const Config& config) { return config.PROFILE_DIR + "/" + profile::kLockFile; }

std::optional<int32_t> ParseLockRecord(std::string_view bytes) {
  size_t begin = 0;
  size_t end = bytes.size();
  bool leading = true;
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    size_t len = NextCodePoint(bytes, i, &cp);
    if (cp == kInvalidCodePoint) return std::nullopt;
    if (IsSpace(cp)) {
      if (leading) begin = i + len;
    } else {
      leading = false;
      end = i + len;
    }
    i += len;
  }
  if (leading) return std::nullopt;
  return ParseInt32(bytes.substr(begin, end - begin));
}

std::vector<std::string> DecodeCmdline(std::string_view bytes) {
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t nul = bytes.find('\0', pos);
    if (nul == std::string_view::npos) nul = bytes.size();
    args.push_back(ReplaceInvalidUtf8(bytes.substr(pos, nul - pos)));
    pos = nul + 1;
  }
  return args;
}

std::optional<std::vector<std::string>> processArguments(pid_t pid) {
  std::optional<std::string> bytes = platform::ProcessArgumentBytes(pid);
  if (!bytes) return std::nullopt;
  return DecodeCmdline(*bytes);
}

bool isThisAppRunning(pid_t pid, const Launch& launch) {
  // A record that survived a restart can name the pid this launcher now has.
  if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) != 0) return false;
  // Root may signal anyone: the probe alone would let another user's process
  // pass for this bundle's browser.
  const std::optional<uid_t> owner = platform::ProcessOwner(pid);
  if (!owner) {
    const int why = errno;
    // Gone meanwhile, or not to be examined (no /proc, no descriptor left):
    // then a live pid in the user's own record is trusted, as another browser
    // on the profile would only be refused by the running one.
    if (::kill(pid, 0) != 0) return false;
    launch.log.logLaunch("起動の記録のプロセス（" + std::to_string(pid) +
                         "）を確かめられないので、起動中のアプリとみなします: " +
                         std::strerror(why));
    return true;
  }
  if (*owner != ::geteuid()) return false;
  std::optional<std::vector<std::string>> args = processArguments(pid);
  // An unreadable record is trusted, unless the process has just ended.
  if (!args) return ::kill(pid, 0) == 0;
  if (HasArgument(*args, "--user-data-dir=" + launch.config.PROFILE_DIR)) return true;
  // A zombie (exited, not yet reaped) has an empty record: it is not running.
  if (args->empty()) return false;
  return args->front() == launch.paths.argv0;
}

bool acquireLock(const Launch& launch, std::unique_ptr<PrivateFileLock>& claim) {
  const std::string path = LockFilePath(launch.config);
  auto held = std::make_unique<PrivateFileLock>(ClaimFilePath(launch.config), kClaimWait);
  int readError = 0;
  if (std::optional<pid_t> pid = RecordedPid(path, &readError)) {
    if (isThisAppRunning(*pid, launch)) return false;
    launch.log.logLaunch("前回の起動の記録（" + std::to_string(*pid) +
                         "）は、このアプリのものではないので無視します");
  } else if (readError != 0) {
    // Taken for no record, it would start a second browser beside the first.
    held.reset();  // a descriptor for the log line, and the claim for the next click
    const std::string why = "起動の記録「" + path + "」を読めないので、ブラウザを起動しません: " +
                            std::strerror(readError);
    platform::SystemLog(launch.log.execName(), "Velmorant: " + why);
    launch.log.logLaunch(why);
    std::exit(1);
  }
  // Where no record file is left (the clean-up watcher removes it), the new
  // one needs no temporary: a reader sees it empty, which is no record, or
  // whole. One that is left is replaced whole.
  const std::string own = std::to_string(::getpid());
  if (!WriteNewFile(path, own)) WriteFileAtomically(path, own, Durability::kReadersOnly);
  // Close-on-exec keeps the claim from the tools and the browser we start.
  claim = std::move(held);
  return true;
}

void ForgetRecord(const Config& config, pid_t pid) {
  const PrivateFileLock claim(ClaimFilePath(config), kClaimWait);
  const std::string path = LockFilePath(config);
  if (claim.held() && RecordedPid(path) == pid) ::unlink(path.c_str());
}

void HandOff(const Launch& launch) {
  const std::optional<std::string> page =
      launch.options.OPEN_ARGUMENT ? PageToOpen(launch.config, *launch.options.OPEN_ARGUMENT)
                                   : std::nullopt;
  if (page) {
    if (OpenWindow(LaunchAccount(launch.options.REQUESTED_ACCOUNT), page, launch))
      launch.log.logLaunch("起動中のアプリに、" + OriginForLog(*page) + " のページを開きました");
  } else if (launch.options.REQUESTED_ACCOUNT) {
    openAccountWindow(*launch.options.REQUESTED_ACCOUNT, launch);
  } else {
    launch.log.logLaunch("すでに起動しているので、窓を前に出して終わります");
  }
  if (!launch.options.NO_ACTIVATE) bringToFront(launch.config);
  std::exit(0);
}

}  // namespace velmorant
