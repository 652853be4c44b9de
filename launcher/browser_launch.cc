#include "launcher/browser_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/atomic_file.h"
#include "common/directory.h"
#include "common/spawn.h"
#include "launcher/inner_app.h"
#include "launcher/single_instance.h"
#include "launcher/watchers.h"
#include "platform/process_args.h"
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

// The spawn returns while the browser's exec is still finishing, before its
// arguments show; a launcher that takes the claim once the record names the
// browser would read that empty record as a dead process and start a second
// browser. So the record names the browser only once its arguments can be
// read, or it has ended (`exited`, a pidfd, turns readable).
void WaitForArgumentRecord(pid_t pid, int exited) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<std::string> args = platform::ProcessArgumentBytes(pid);
    if (!args || !args->empty()) return;
    if (exited < 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    pollfd ended{exited, POLLIN, 0};
    const timespec pause{0, 100'000};
    if (::ppoll(&ended, 1, &pause, nullptr) > 0) return;
  }
}

// Records the browser, lets go of the claim, starts the watchers and syncs
// the first-run files.
void RecordAndWatch(const Launch& launch, pid_t chromePid, int exited,
                    std::unique_ptr<PrivateFileLock> claim,
                    const std::vector<std::string>& unsynced) {
  WaitForArgumentRecord(chromePid, exited);
  // A pid means nothing after a restart: readers need atomicity, not a sync.
  WriteFileAtomically(LockFilePath(launch.config), std::to_string(chromePid),
                      Durability::kReadersOnly);
  // The record names the browser: the next launcher may read it.
  claim.reset();
  startWatchers(launch, chromePid);
  for (const std::string& path : unsynced) SyncFile(path);
}

}  // namespace

void launchBrowser(const Launch& launch, const std::vector<std::string>& chromeArgs,
                   std::unique_ptr<PrivateFileLock> claim,
                   const std::vector<std::string>& unsynced) {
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
    for (const std::string& path : unsynced) SyncFile(path);
    std::exit(1);
  }

  launch.log.logLaunch("起動しました（ブラウザ " + std::to_string(chromePid) + "）");
  logWatcherThatCannotRun(launch);
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, chromePid, 0));

  // Waiting for the browser's exec, writing the record and starting each
  // watcher cost more than the launcher's whole work before. A child of ours
  // does them, holding the claim (flock belongs to the open file, which the
  // child shares) until the record names the browser, so a launcher that
  // comes meanwhile waits for the record as it would for us; the launcher,
  // which the activation waits for, ends at once. The child ends right after
  // the watchers start, so they outlive both and are no one's zombies.
  const std::vector<int> keep = {claim ? claim->fd() : -1, exited};
  const pid_t child = ::fork();
  if (child == 0) {
    CloseDescriptorsExcept(keep);
    RecordAndWatch(launch, chromePid, exited, std::move(claim), unsynced);
    // Exit handlers and buffers are the launcher's.
    ::_exit(0);
  }
  if (child < 0) RecordAndWatch(launch, chromePid, exited, std::move(claim), unsynced);
  if (child > 0 && claim) claim->HandOver();
  std::exit(0);
}

}  // namespace velmorant
