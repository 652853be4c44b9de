#include "launcher/watchers.h"

#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/file_status.h"
#include "common/profile_layout.h"
#include "launcher/macos_inert.h"
#include "launcher/single_instance.h"
#include "platform/spawn.h"

namespace velmorant {
namespace {

const char kShell[] = "/bin/sh";

// Watchers outlive the launcher: never waited for, and given no environment.
void startInBackground(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  platform::Spawn({program, std::move(args), platform::ChildEnvironment::kEmpty}, nullptr);
}

}  // namespace

void LogWatcherThatCannotRun(const Launch& launch) {
  const Config& config = launch.config;
  // The page watcher asks the DevTools port, which stays closed.
  if (launch.options.NO_STARTUP_WINDOW && !config.ENABLE_REMOTE_CONTROL && config.IS_CHROME_ENGINE)
    launch.log.logLaunch("リモート操作がオフなので、最後のページを閉じてもブラウザは終わりません");
}

void StartWatchers(const Launch& launch, pid_t myPid) {
  StartWatchers(launch, myPid, platform::ApplicationServices());
}

// The watchers run in an empty environment; /bin/sh then searches its own
// default path for sleep, cat, rm, head, curl and grep.
void StartWatchers(const Launch& launch, pid_t myPid,
                   const std::optional<platform::AppServices>& appServices,
                   const WatcherTimings& timings) {
  const Config& config = launch.config;
  const Paths& paths = launch.paths;
  // kill with 0 or a negative number would reach whole process groups.
  if (myPid <= 0) return;

  if (IsExecutableFile(paths.dockfacePath))
    startInBackground(kShell, {"-c", DockIdentityCommand(paths.dockfacePath, myPid,
                                                         paths.iconPath, config.APP_NAME, timings)});

  const std::string lockFile = LockFilePath(config);
  const std::string lockCmd = LockCleanupCommand(lockFile, myPid, timings);
  startInBackground(kShell, {"-c", lockCmd});

  if (launch.options.NO_STARTUP_WINDOW && config.ENABLE_REMOTE_CONTROL && config.IS_CHROME_ENGINE)
    startInBackground(kShell,
                      {"-c", PageWatcherScript(myPid, config.PROFILE_DIR + "/" + profile::kDevToolsPortFile,
                                                 timings)});

  if (appServices) StartCleanupWatcher(config, paths, myPid, *appServices, startInBackground);
}

}  // namespace velmorant
