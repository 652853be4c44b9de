#include "launcher/browser_launch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<std::string> args = platform::ProcessArgumentBytes(pid);
    if (!args || !args->empty()) return;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The child lets go of every descriptor it got, the claim on the bundle among
// them; the launcher waits for that (the gate's write end closing), so that
// the claim still ends with the launcher.
void StartWatchersInChild(const Launch& launch, pid_t chromePid) {
  logWatcherThatCannotRun(launch);
  int gate[2];
  const bool gated = ::pipe2(gate, O_CLOEXEC) == 0;
  const pid_t starter = ::fork();
  if (starter == 0) {
    ::close_range(3, ~0U, 0);
    startWatchers(launch, chromePid);
    ::_exit(0);
  }
  if (gated) {
    ::close(gate[1]);
    char ignored;
    while (starter > 0 && ::read(gate[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    ::close(gate[0]);
  }
  if (starter < 0) startWatchers(launch, chromePid);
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
  WaitForArgumentRecord(chromePid);
  // A pid means nothing after a restart: readers need atomicity, not a sync.
  WriteFileAtomically(LockFilePath(launch.config), std::to_string(chromePid),
                      Durability::kReadersOnly);
  // Starting the watchers costs a process start each; a child of ours starts
  // them while the launcher, which the activation waits for, ends at once.
  // The child ends right after, so the watchers outlive both and are no one's
  // zombies; _exit skips the exit handlers and buffers that are the parent's.
  StartWatchersInChild(launch, chromePid);
  std::exit(0);
}

}  // namespace velmorant
