// One activation of the bundle, phase by phase: what the launcher's main runs
// and what the phase benchmark times.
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

// Runs the launch sequence. Returns an exit status only when the launch ends
// before the browser is started (no argv[0], an unreadable configuration, a
// refused profile, no display); the hand-off and the browser launch end the
// process themselves.
int RunLaunch(int argc, char** argv, const LaunchHooks& hooks = {});

}  // namespace velmorant
