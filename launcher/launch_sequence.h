// One activation of the bundle, phase by phase: what the launcher's main runs
// and what the phase benchmark times.
//
// Naming: functions are PascalCase, except the operations the bundle's design
// names in lowerCamel (acquireLock, maintainInnerApp, prepareProfile,
// patchPreferences, patchLocalState, hasExistingSession, accountDirs,
// isThisAppRunning, processArguments, openAccountWindow, bringToFront,
// requestResyncIfBrowserChanged, startInBackground, logLaunch, cfgString, ...),
// which keep those names so that the code reads against the design.
#pragma once

namespace velmorant {

enum class LaunchPhase {
  kConfigured,   // launch log, configuration, signals, paths and options
  kLocked,       // this launcher holds the bundle's lock
  kInnerApp,     // the inner browser app is in line with the bundle
  kProfile,      // profile prepared, every account's Preferences patched
  kLocalState,   // Local State patched
  kCommandLine,  // the browser's arguments are computed
  kLaunched,     // the browser started, the rest handed to a child: the launcher ends
};

struct LaunchHooks {
  // Called as each phase ends; after kLaunched the process ends at once,
  // without exit handlers. May be null.
  void (*phaseDone)(LaunchPhase phase) = nullptr;
};

// Loads argv, the launch log, launcher.json, the paths and the options, then
// takes one of the launcher's two roles: finishing a launch that an earlier
// launcher handed over after its spawn (HandOverLaunch started this
// process), or the launch itself. Returns an exit status only when the launch
// ends before the browser is started (no argv[0], an unreadable
// configuration, a refused profile, no display); the hand-off, the browser
// launch and the finishing end the process themselves.
int RunLaunch(int argc, char** argv, const LaunchHooks& hooks = {});

}  // namespace velmorant
