// The launch sequence of launcher/main.cc, phase by phase, with a clock read
// between the phases; keep the two in step. Installed in a bundle in place of
// the launcher, it launches exactly as the launcher does and writes one line
// "<phase> <microseconds>" per phase to descriptor 3, the last one (browser
// launch and watchers) from the exit that ends the launch.
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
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

namespace {

constexpr int kReportFd = 3;

struct Mark {
  const char* phase;
  long long ns;
};
std::vector<Mark> marks;

long long Now() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void Phase(const char* name) { marks.push_back({name, Now()}); }

void Report() {
  Phase("browser launch and watchers");
  std::string text;
  for (size_t i = 1; i < marks.size(); ++i)
    text += std::string(marks[i].phase) + " " +
            std::to_string((marks[i].ns - marks[i - 1].ns) / 1000) + "\n";
  ssize_t ignored = ::write(kReportFd, text.data(), text.size());
  (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmorant;
  Phase("start");
  const std::vector<std::string> args(argv, argv + argc);
  const LaunchLog log(LaunchLogPath(platform::HomeDirectory()), BaseName(args[0]));
  const std::string argv0 = AbsoluteArgv0(args[0], CurrentDirectory());
  const std::string configPath = LauncherConfigPath(argv0);
  const std::optional<Config> loaded = LoadConfig(configPath);
  if (!loaded) return 1;
  const Config& config = *loaded;
  std::signal(SIGPIPE, SIG_IGN);
  const Paths paths = DerivePaths(args[0], argv0, config);
  const Options options = ParseOptions(args);
  const Launch launch{config, paths, options, log, args};
  Phase("configuration, paths and options");

  if (!acquireLock(launch)) return 2;
  Phase("single instance (lock)");

  maintainInnerApp(config, paths, *platform::MakeInnerAppTools());
  Phase("inner browser app");

  LazyScreens screens(platform::QueryScreens);
  prepareProfile(config, screens);
  Phase("profile preparation and Preferences");
  patchLocalState(config.PROFILE_DIR + "/Local State", config);
  Phase("Local State");

  const std::string launchAccount = LaunchAccount(options.REQUESTED_ACCOUNT);
  const bool existingSession = hasExistingSession(config, launchAccount);
  const std::vector<std::string> chromeArgs = buildChromeArgs(
      {config, paths.chromeBinPath, options, args, launchAccount, existingSession});
  Phase("browser command line");

  std::atexit(Report);
  launchBrowser(launch, chromeArgs);
}
