#include "launcher/launch_sequence.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bundle_config/config.h"
#include "common/profile_layout.h"
#include "common/standard_streams.h"
#include "launcher/accounts.h"
#include "launcher/browser_args.h"
#include "launcher/browser_launch.h"
#include "launcher/display_check.h"
#include "launcher/inner_app.h"
#include "launcher/launch.h"
#include "launcher/launch_handover.h"
#include "launcher/launch_log.h"
#include "launcher/open_page.h"
#include "launcher/options.h"
#include "launcher/paths.h"
#include "launcher/prefs_patch.h"
#include "launcher/profile.h"
#include "launcher/profile_guard.h"
#include "launcher/single_instance.h"
#include "platform/home_dir.h"
#include "platform/process_args.h"
#include "platform/screens.h"
#include "platform/spawn.h"
#include "platform/system_log.h"

namespace velmorant {
namespace {

// What every launcher reads before it knows its role, loaded once.
struct Loaded {
  std::vector<std::string> args;
  std::optional<LaunchLog> log;
  std::optional<Config> config;
  Paths paths;
  Options options;
};

// Fills `loaded`; an exit status instead when the launcher cannot go on.
std::optional<int> Load(int argc, char** argv, Loaded& loaded) {
  // Linux hands an empty argv[0] to a program started with none.
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') {
    std::fputs("launcher: started without argv[0]; cannot find launcher.json\n", stderr);
    return 1;
  }
  loaded.args.assign(argv, argv + argc);
  const std::vector<std::string>& args = loaded.args;

  // The launch log comes first, so that even a configuration failure is logged.
  const LaunchLog& log =
      loaded.log.emplace(LaunchLogPath(platform::HomeDirectory()), BaseName(args[0]));

  // The working directory and /proc/self/exe only when argv[0] needs them.
  const bool bare = args[0].find('/') == std::string::npos;
  const std::optional<std::string> executable = LauncherExecutable(
      args[0], bare || args[0].front() == '/' ? std::string() : CurrentDirectory(),
      bare ? platform::OwnExecutablePath() : std::nullopt);
  if (!executable) {
    std::fputs("launcher: cannot find its own executable; cannot find launcher.json\n", stderr);
    return 1;
  }
  const std::string configPath = LauncherConfigPath(*executable);
  loaded.config = LoadConfig(configPath);
  if (!loaded.config) {
    platform::SystemLog(log.execName(), "Velmorant: " + configPath + " を読めません");
    log.logLaunch("設定ファイルを読めません: " + configPath);
    return 1;
  }
  loaded.paths = DerivePaths(args[0], *executable, *loaded.config);
  loaded.options = ParseOptions(args);
  return std::nullopt;
}

// The rest of a launch whose launcher spawned the browser and handed this
// process the claim and what is left to do.
[[noreturn]] void FinishHandedOverLaunch(const Launch& launch, HandedOverLaunch rest) {
  // Whatever the launcher's caller left open is not ours to keep.
  platform::CloseDescriptorsExcept({rest.claim ? rest.claim->fd() : -1});
  FinishLaunch(launch, rest.chromePid, std::move(rest.claim), rest.unsynced, rest.outputStart);
  std::_Exit(0);
}

// One activation of the app: the running instance is handed the activation,
// or the browser is started.
int LaunchApp(const Launch& launch, const std::function<void(LaunchPhase)>& done) {
  const Config& config = launch.config;
  const LaunchLog& log = launch.log;
  done(LaunchPhase::kConfigured);
  if (launch.options.OPEN_ARGUMENT && !PageToOpen(config, *launch.options.OPEN_ARGUMENT))
    log.logLaunch("アプリが開けないアドレスを渡されたので、いつものページを開きます");

  // The profile directory must be this user's alone before anything in it is used.
  bool createdProfile = false;
  if (const std::optional<std::string> refused =
          RefuseProfileDir(config.PROFILE_DIR, &createdProfile)) {
    platform::SystemLog(log.execName(), "Velmorant: " + *refused);
    log.logLaunch(*refused);
    return 1;
  }
  std::unique_ptr<PrivateFileLock> claim;
  if (!acquireLock(launch, claim)) HandOff(launch);
  done(LaunchPhase::kLocked);

  // A browser that cannot reach its display ends at once, unseen. A running
  // app's window is another matter: the hand-off above needs none.
  if (!RequestsHeadless(launch.args)) {
    if (const std::optional<std::string> missing = MissingLocalDisplay(std::getenv("DISPLAY"))) {
      ::unlink(LockFilePath(config).c_str());  // our own record, under our claim
      platform::SystemLog(log.execName(), "Velmorant: " + *missing);
      log.logLaunch(*missing);
      return 1;
    }
  }

  maintainInnerApp(config, launch.paths);
  done(LaunchPhase::kInnerApp);

  LazyScreens screens(platform::QueryScreens);
  std::string problem;
  const std::vector<std::string> firstRunFiles =
      prepareProfile(config, screens, CurrentUnixSeconds, createdProfile, &problem);
  // The browser starts all the same and makes what is missing itself.
  if (!problem.empty()) log.logLaunch("プロファイルを準備できませんでした: " + problem);
  done(LaunchPhase::kProfile);
  // A first-run Local State written just now went in already patched.
  const std::string localState = config.PROFILE_DIR + "/" + profile::kLocalStateFile;
  if (std::find(firstRunFiles.begin(), firstRunFiles.end(), localState) == firstRunFiles.end())
    patchLocalState(localState, config);
  done(LaunchPhase::kLocalState);

  const std::string launchAccount = LaunchAccount(launch.options.REQUESTED_ACCOUNT);
  const bool existingSession = hasExistingSession(config, launchAccount);
  const std::vector<std::string> chromeArgs =
      BuildChromeArgs({config, launch.paths.chromeBinPath, launch.options, launch.args,
                       launchAccount, existingSession, &log});
  done(LaunchPhase::kCommandLine);

  LaunchBrowser(launch, chromeArgs, std::move(claim), firstRunFiles,
                [&done] { done(LaunchPhase::kLaunched); });
}

}  // namespace

int RunLaunch(int argc, char** argv, const LaunchHooks& hooks) {
  // Before anything is opened: a claim that became descriptor 0 would reach
  // every watcher, one that became 1 would be silenced away before the spawn.
  OpenMissingStandardStreams();
  // Every account's Preferences (a megabyte or more each) is read in turn:
  // taken from the heap instead of a fresh mapping each, a read reuses the
  // pages the last one faulted in, and a free gives none of them back.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Writes to a closed pipe fail instead of killing the launcher, and so do
  // writes beyond a file-size limit: every write here may fail silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  Loaded loaded;
  if (const std::optional<int> status = Load(argc, argv, loaded)) return *status;
  const Launch launch{*loaded.config, loaded.paths, loaded.options, *loaded.log, loaded.args};

  // The role, chosen once: a process that HandOverLaunch started only finishes that launch.
  if (std::optional<HandedOverLaunch> rest = TakeHandedOverLaunch(launch.config))
    FinishHandedOverLaunch(launch, std::move(*rest));
  return LaunchApp(launch, [&hooks](LaunchPhase phase) {
    if (hooks.phaseDone) hooks.phaseDone(phase);
  });
}

}  // namespace velmorant
