#include "launcher/browser_launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/atomic_file.h"
#include "common/standard_streams.h"
#include "launcher/browser_log.h"
#include "launcher/inner_app.h"
#include "launcher/launch_handover.h"
#include "launcher/macos_inert.h"
#include "platform/spawn.h"
#include "platform/system_log.h"

namespace velmorant {

void LaunchBrowser(const Launch& launch, const std::vector<std::string>& chromeArgs,
                   std::unique_ptr<PrivateFileLock> claim,
                   const std::vector<std::string>& unsynced,
                   const std::function<void()>& launched) {
  // The browser writes into its log, so that why it ended can be read. The
  // launcher, and everything it starts after it (the process it hands the
  // rest to, the watchers: they outlive it), write into /dev/null and keep no
  // pipe of the caller's open; only a failed spawn still tells the caller.
  const int callerError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const BrowserLog output = OpenBrowserLog(BrowserLogPath(launch));
  RedirectStandardOutput(output.fd);
  requestResyncIfBrowserChanged(InnerAppPath(launch.paths, launch.config), launch.config);

  platform::SpawnRequest request;
  request.path = launch.paths.chromeBinPath;
  request.argv = chromeArgs;
  request.environment = platform::ChildEnvironment::kInherit;
  // A session of its own: closing the terminal that started the launcher
  // does not take the browser with it.
  request.newSession = true;
  // Nothing in the launcher handles a signal (SIGPIPE and SIGXFSZ are
  // ignored); a sanitizer build's fault handlers would run only for a fault
  // signal that reaches the child in the instant before its exec.
  request.callerHasNoSignalHandlers = true;
  pid_t chromePid = 0;
  if (int error = platform::Spawn(request, &chromePid); error != 0) {
    const std::string reason = std::strerror(error);
    if (callerError >= 0) ::dup2(callerError, STDERR_FILENO);
    platform::SystemLog(launch.log.execName(), "posix_spawn failed: " + reason);
    launch.log.logLaunch("ブラウザを起動できません: " + reason + " (" +
                         launch.paths.chromeBinPath + ")");
    for (const std::string& path : unsynced) SyncFile(path);
    std::exit(1);
  }

  // Logging, waiting for the browser's exec, writing the record and starting
  // each watcher cost more than all the launcher's work up to here. Another
  // process does them, holding the claim (flock belongs to the open file,
  // which it shares) until the record names the browser, so a launcher that
  // comes meanwhile waits for the record as it would for us; the launcher,
  // which the activation waits for, ends at once. That process ends right
  // after the watchers start, so they outlive both and are no one's zombies.
  RedirectStandardOutput();
  for (int fd : {callerError, output.fd})
    if (fd >= 0) ::close(fd);
  const long long outputStart = output.fd >= 0 ? output.start : -1;
  const int claimFd = claim ? claim->fd() : -1;
  if (!HandOverLaunch(launch, chromePid, claimFd, unsynced, outputStart)) {
    // The same work in a copy of ours, when our executable cannot be started.
    const pid_t child = ::fork();
    if (child == 0) {
      platform::CloseDescriptorsExcept({claimFd});
      FinishLaunch(launch, chromePid, std::move(claim), unsynced, outputStart);
      ::_exit(0);
    }
    if (child < 0) FinishLaunch(launch, chromePid, std::move(claim), unsynced, outputStart);
  }
  if (launched) launched();
  // Exit handlers and destructors could only disturb what the new process
  // still reads of our memory, or cost copies after a fork: nothing of ours
  // needs them (output goes to /dev/null), and the claim, no longer unlocked
  // by its destructor, stays with the other process.
  ::_exit(0);
}

}  // namespace velmorant
