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
#include "launcher/single_instance.h"
#include "platform/home_dir.h"
#include "platform/inner_app_tools.h"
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

  // The launch log first of all, so that even a configuration failure is logged.
  const LaunchLog log(LaunchLogPath(platform::HomeDirectory()), BaseName(args[0]));

  // The configuration; without it there is nothing to launch.
  const std::string argv0 = AbsoluteArgv0(args[0], CurrentDirectory());
  const std::string configPath = LauncherConfigPath(argv0);
  const std::optional<Config> loaded = LoadConfig(configPath);
  if (!loaded) {
    platform::SystemLog(log.execName(), "Velmorant: " + configPath + " を読めません");
    log.logLaunch("設定ファイルを読めません: " + configPath);
    return 1;
  }
  const Config& config = *loaded;

  // Writes to a closed pipe fail instead of killing the launcher, and so
  // do writes beyond a file-size limit: every write here may fail silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  // Derived paths and the launcher's own options.
  const Paths paths = DerivePaths(args[0], argv0, config);
  const Options options = ParseOptions(args);
  const Launch launch{config, paths, options, log, args};

  // One instance per bundle: a running one takes the request and this one ends.
  if (!acquireLock(launch)) handOff(launch);

  // The inner browser app in line with the bundle.
  maintainInnerApp(config, paths, *platform::MakeInnerAppTools());

  // The profile and Local State, edited before the browser reads them.
  LazyScreens screens(platform::QueryScreens);
  prepareProfile(config, screens);
  patchLocalState(config.PROFILE_DIR + "/Local State", config);

  // The browser command line.
  const std::string launchAccount = LaunchAccount(options.REQUESTED_ACCOUNT);
  const bool existingSession = hasExistingSession(config, launchAccount);
  const std::vector<std::string> chromeArgs = buildChromeArgs(
      {config, paths.chromeBinPath, options, args, launchAccount, existingSession});

  // Start the browser and its watchers; ends the process.
  launchBrowser(launch, chromeArgs);
}
