#include "launcher/browser_launch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/atomic_file.h"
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
// arguments show; a launcher that takes the claim once this one exits would
// read that empty record as a dead process and start a second browser. So the
// record names the browser only once its arguments can be read (or it ended).
void WaitForArgumentRecord(pid_t pid) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(2);
  // Loading the program takes tens to hundreds of microseconds, less than one
  // sleep lasts: only yield at first, then sleep between looks.
  const auto closely = start + std::chrono::milliseconds(2);
  for (auto now = start; now < deadline; now = std::chrono::steady_clock::now()) {
    std::optional<std::string> args = platform::ProcessArgumentBytes(pid);
    if (!args || !args->empty()) return;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      return;
    if (now < closely)
      ::sched_yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Starting the watchers costs a process start each; a child of ours starts
// them while the launcher, which the activation waits for, ends at once. The
// child ends right after, so the watchers outlive both and are no one's
// zombies. It is forked while the browser's exec is still finishing and
// starts the watchers once the record names the browser: the gate's write
// end, which the launcher holds until then, closing. Returns that write end,
// or -1 when there is no child (the caller then starts the watchers itself).
int ForkWatcherStarter(const Launch& launch, pid_t chromePid) {
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) return -1;
  const pid_t starter = ::fork();
  if (starter == 0) {
    // Every descriptor but the gate's read end goes, the claim among them.
    if (gate[0] > 3) ::close_range(3, gate[0] - 1, 0);
    ::close_range(std::max(3, gate[0] + 1), ~0U, 0);
    char ignored;
    while (::read(gate[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    ::close(gate[0]);
    startWatchers(launch, chromePid);
    // Exit handlers and buffers are the launcher's.
    ::_exit(0);
  }
  ::close(gate[0]);
  if (starter > 0) return gate[1];
  ::close(gate[1]);
  return -1;
}

}  // namespace

void launchBrowser(const Launch& launch, const std::vector<std::string>& chromeArgs,
                   std::unique_ptr<PrivateFileLock> claim) {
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
  logWatcherThatCannotRun(launch);
  const int gate = ForkWatcherStarter(launch, chromePid);
  WaitForArgumentRecord(chromePid);
  // A pid means nothing after a restart: readers need atomicity, not a sync.
  WriteFileAtomically(LockFilePath(launch.config), std::to_string(chromePid),
                      Durability::kReadersOnly);
  // The record now names the browser: the next launcher may read it, and the
  // watchers may start.
  claim.reset();
  if (gate >= 0)
    ::close(gate);
  else
    startWatchers(launch, chromePid);
  std::exit(0);
}

}  // namespace velmorant
