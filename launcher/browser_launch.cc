#include "launcher/browser_launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/atomic_file.h"
#include "common/spawn.h"
#include "launcher/inner_app.h"
#include "launcher/launch_handover.h"
#include "platform/system_log.h"

namespace velmorant {
namespace {

// Standard output and error go to /dev/null, for the launcher and everything
// it starts from here on.
void SilenceOutput() {
  int devnull = ::open("/dev/null", O_WRONLY);
  if (devnull < 0) return;
  ::dup2(devnull, STDOUT_FILENO);
  ::dup2(devnull, STDERR_FILENO);
  if (devnull > STDERR_FILENO) ::close(devnull);
}

}  // namespace

void launchBrowser(const Launch& launch, const std::vector<std::string>& chromeArgs,
                   std::unique_ptr<PrivateFileLock> claim,
                   const std::vector<std::string>& unsynced,
                   const std::function<void()>& launched) {
  SilenceOutput();
  requestResyncIfBrowserChanged(InnerAppPath(launch.paths, launch.config), launch.config);

  SpawnRequest request;
  request.path = launch.paths.chromeBinPath;
  request.argv = chromeArgs;
  request.environment = ChildEnvironment::kInherit;
  // A session of its own: closing the terminal that started the launcher
  // does not take the browser with it.
  request.newSession = true;
  // Nothing in the launcher handles a signal (SIGPIPE and SIGXFSZ are
  // ignored); a sanitizer build's fault handlers would run only for a fault
  // signal that reaches the child in the instant before its exec.
  request.callerHasNoSignalHandlers = true;
  pid_t chromePid = 0;
  if (int error = Spawn(request, &chromePid); error != 0) {
    const std::string reason = std::strerror(error);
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
  const int claimFd = claim ? claim->fd() : -1;
  if (!HandOverLaunch(launch, chromePid, claimFd, unsynced)) {
    // The same work in a copy of ours, when our executable cannot be started.
    const pid_t child = ::fork();
    if (child == 0) {
      CloseDescriptorsExcept({claimFd});
      FinishLaunch(launch, chromePid, std::move(claim), unsynced);
      ::_exit(0);
    }
    if (child < 0) FinishLaunch(launch, chromePid, std::move(claim), unsynced);
  }
  if (launched) launched();
  // Exit handlers and destructors could only disturb what the new process
  // still reads of our memory, or cost copies after a fork: nothing of ours
  // needs them (output goes to /dev/null), and the claim, no longer unlocked
  // by its destructor, stays with the other process.
  ::_exit(0);
}

}  // namespace velmorant
