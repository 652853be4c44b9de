// The bundle's main executable: one pass through the launch phases, then exit.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/accounts.h"
#include "launcher/browser_args.h"
#include "launcher/browser_launch.h"
#include "launcher/config.h"
#include "launcher/inner_app.h"
#include "launcher/launch_context.h"
#include "launcher/launch_log.h"
#include "launcher/options.h"
#include "launcher/paths.h"
#include "launcher/prefs_patch.h"
#include "launcher/profile.h"
#include "launcher/profile_guard.h"
#include "launcher/single_instance.h"
#include "platform/home_dir.h"
#include "platform/inner_app_tools.h"
#include "platform/process_args.h"
#include "platform/screens.h"
#include "platform/system_log.h"

int main(int argc, char** argv) {
  using namespace velmorant;
  // Linux hands an empty argv[0] to a program started with none.
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') {
    std::fputs("launcher: started without argv[0]; cannot find launcher.json\n", stderr);
    return 1;
  }
  const std::vector<std::string> args(argv, argv + argc);

  // 1. Launch log, first of all, so that even a configuration failure is logged.
  const LaunchLog log(LaunchLogPath(platform::HomeDirectory()), BaseName(args[0]));

  // 2. Configuration.
  const std::optional<std::string> executable =
      LauncherExecutable(args[0], CurrentDirectory(), platform::OwnExecutablePath());
  if (!executable) {
    std::fputs("launcher: cannot find its own executable; cannot find launcher.json\n", stderr);
    return 1;
  }
  const std::string& argv0 = *executable;
  const std::string configPath = LauncherConfigPath(argv0);
  const std::optional<Config> loaded = LoadConfig(configPath);
  if (!loaded) {
    platform::SystemLog(log.execName(), "Velmorant: " + configPath + " を読めません");
    log.logLaunch("設定ファイルを読めません: " + configPath);
    return 1;
  }
  const Config& config = *loaded;

  // 3. Writes to a closed pipe fail instead of killing the launcher, and so
  // do writes beyond a file-size limit: every write here may fail silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  // 4, 5. Derived paths and the launcher's own options.
  const Paths paths = DerivePaths(args[0], argv0, config);
  const Options options = ParseOptions(args);
  const Launch launch{config, paths, options, log, args};

  // 6. Single instance, in a profile directory that is this user's alone.
  if (const std::optional<std::string> refused = RefuseProfileDir(config.PROFILE_DIR)) {
    platform::SystemLog(log.execName(), "Velmorant: " + *refused);
    log.logLaunch(*refused);
    return 1;
  }
  if (!acquireLock(launch)) handOff(launch);

  // 7. Inner browser app.
  maintainInnerApp(config, paths, *platform::MakeInnerAppTools());

  // 8, 9. Profile and Local State.
  LazyScreens screens(platform::QueryScreens);
  prepareProfile(config, screens);
  patchLocalState(config.PROFILE_DIR + "/Local State", config);

  // 10. Browser command line.
  const std::string launchAccount = LaunchAccount(options.REQUESTED_ACCOUNT);
  const bool existingSession = hasExistingSession(config, launchAccount);
  const std::vector<std::string> chromeArgs = buildChromeArgs(
      {config, paths.chromeBinPath, options, args, launchAccount, existingSession, &log});

  // 11, 12. Start the browser and its watchers; ends the process.
  launchBrowser(launch, chromeArgs);
}
