#include "launcher/browser_launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/atomic_file.h"
#include "common/spawn.h"
#include "launcher/inner_app.h"
#include "launcher/single_instance.h"
#include "launcher/watchers.h"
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

void launchBrowser(const Launch& launch, const std::vector<std::string>& chromeArgs) {
  SilenceOutput();
  requestResyncIfBrowserChanged(InnerAppPath(launch.paths, launch.config), launch.config);

  SpawnRequest request;
  request.path = launch.paths.chromeBinPath;
  request.argv = chromeArgs;
  request.environment = ChildEnvironment::kInherit;
  // A session of its own: closing the terminal that started the launcher
  // does not take the browser with it.
  request.newSession = true;
  pid_t chromePid = 0;
  if (int error = Spawn(request, &chromePid); error != 0) {
    const std::string reason = std::strerror(error);
    platform::SystemLog(launch.log.execName(), "posix_spawn failed: " + reason);
    launch.log.logLaunch("ブラウザを起動できません: " + reason + " (" +
                         launch.paths.chromeBinPath + ")");
    std::exit(1);
  }

  launch.log.logLaunch("起動しました（ブラウザ " + std::to_string(chromePid) + "）");
  // A pid means nothing after a restart: readers need atomicity, not a sync.
  WriteFileAtomically(LockFilePath(launch.config), std::to_string(chromePid),
                      Durability::kReadersOnly);
  startWatchers(launch, chromePid);
  std::exit(0);
}

}  // namespace velmorant
