// The Dock tile the host lends to a plug-in: each change of its badge goes to
// `out` as one line ("badge: 3", "badge: none"; none without `out`) and to the
// docks.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "common/dock_tile_plugin_abi.h"
#include "dockhost/launcher_entry.h"

namespace velmorant::dockhost {

class HostTile {
 public:
  HostTile(const std::string& desktopId, std::FILE* out);
  HostTile(const HostTile&) = delete;
  HostTile& operator=(const HostTile&) = delete;

  // The C view handed to the plug-in; valid while this object lives.
  const VelmorantDockTile* tile() const { return &tile_; }

  void SetBadgeLabel(const char* label);
  // The current badge to the docks again.
  void Resend() { entry_.Resend(); }

 private:
  std::FILE* out_;
  LauncherEntry entry_;
  std::optional<std::string> label_;  // a fresh tile has no badge
  VelmorantDockTile tile_;
};

}  // namespace velmorant::dockhost
