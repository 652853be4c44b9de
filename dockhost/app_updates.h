// Keeping the apps' bundles current: the bundle tool's update ("make-bundle
// --update") replaces the files a bundle copied from an older runtime. The
// Dock host runs it at its start and whenever an app quits, since a running
// app is skipped.
#pragma once

#include <gio/gio.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmorant::dockhost {

class DirectoryWatch;

// The bundle tool, beside the Dock host in the runtime directory.
inline constexpr char kBundleTool[] = "make-bundle";
inline constexpr char kUpdateOption[] = "--update";

// The runtime directory: the one the running program lies in.
std::string OwnDirectory();

// Runs `argv` (no shell) when asked, one run at a time: requests during a
// run make one more run after it, however many they are. Never waits on the
// run; its end comes through the thread-default main context.
class AppUpdates {
 public:
  AppUpdates(std::vector<std::string> argv, FILE* log);
  ~AppUpdates();  // a run in progress finishes on its own
  AppUpdates(const AppUpdates&) = delete;
  AppUpdates& operator=(const AppUpdates&) = delete;

  void Request();
  // A run is in progress.
  bool busy() const;

 private:
  struct State;
  static void Start(const std::shared_ptr<State>& state);
  static void Finished(GObject* source, GAsyncResult* result, gpointer data);

  std::shared_ptr<State> state_;
};

// Calls `onStop` when an app quits: the lock record leaves the profile that
// one of the app entries in `applicationsDir` names (X-Velmorant-Profile).
class AppStops {
 public:
  AppStops(std::string applicationsDir, std::function<void()> onStop);
  ~AppStops();
  AppStops(const AppStops&) = delete;
  AppStops& operator=(const AppStops&) = delete;

 private:
  void Refresh();

  std::string dir_;
  std::function<void()> onStop_;
  std::unique_ptr<DirectoryWatch> entries_;
  std::map<std::string, std::unique_ptr<DirectoryWatch>> profiles_;
};

}  // namespace velmorant::dockhost
