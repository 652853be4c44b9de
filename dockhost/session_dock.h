// The Dock of a desktop session: hosts the plug-in of every installed app,
// following the desktop entries as they come and go (by file notification),
// and gives every dock the current badges when it appears.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/dock_tile_plugin_abi.h"
#include "dockhost/host_tile.h"

struct _GDBusConnection;

namespace velmorant::dockhost {

class DirectoryWatch;

// Bus names of the docks that draw LauncherEntry badges. A new owner is a
// dock that (re)started and knows no badge yet.
inline constexpr const char* kDockBusNames[] = {
    "net.launchpad.plank", "org.gnome.Shell", "com.canonical.Unity", "org.kde.plasmashell",
    "org.kde.lattedock",
};

class SessionDock {
 public:
  // Messages (apps shown, plug-ins that cannot be loaded) go to `log`.
  SessionDock(std::string applicationsDir, std::FILE* log);
  // Every plug-in ends and every badge shown is cleared.
  ~SessionDock();
  SessionDock(const SessionDock&) = delete;
  SessionDock& operator=(const SessionDock&) = delete;

  // Loads the plug-ins of entries new since the last look, drops those whose
  // entry has gone.
  void Reload();
  void ResendAll();
  std::vector<std::string> desktopIds() const;

 private:
  struct App {
    std::string plugInDir;
    VelmorantDockTilePlugIn* plugIn = nullptr;
    std::unique_ptr<HostTile> tile;
  };
  void Drop(App& app);

  std::string dir_;
  std::FILE* log_;
  std::map<std::string, App> apps_;
  std::unique_ptr<DirectoryWatch> watch_;
  _GDBusConnection* bus_ = nullptr;
  std::vector<unsigned> subscriptions_;
};

}  // namespace velmorant::dockhost
