// The module's only exported symbol: the factory of its principal class.
#include "dockplugin/badge_tile_plugin.h"
#include "common/dock_tile_plugin_abi.h"

namespace velmorant::dockplugin {
namespace {

void SetDockTile(VelmorantDockTilePlugIn* self, const VelmorantDockTile* tile);
void Destroy(VelmorantDockTilePlugIn* self);

constexpr VelmorantDockTilePlugInFunctions kFunctions = {VELMORANT_DOCK_TILE_ABI_VERSION,
                                                         SetDockTile, Destroy};

struct PlugInInstance : VelmorantDockTilePlugIn {
  PlugInInstance() : VelmorantDockTilePlugIn{&kFunctions} {}
  BadgeTilePlugin plugin;
};

void SetDockTile(VelmorantDockTilePlugIn* self, const VelmorantDockTile* tile) {
  static_cast<PlugInInstance*>(self)->plugin.setDockTile(tile);
}

void Destroy(VelmorantDockTilePlugIn* self) { delete static_cast<PlugInInstance*>(self); }

}  // namespace
}  // namespace velmorant::dockplugin

extern "C" __attribute__((visibility("default"))) VelmorantDockTilePlugIn*
BadgeTilePlugin_create(void) {
  // Nothing may be thrown across the C interface.
  try {
    return new velmorant::dockplugin::PlugInInstance();
  } catch (...) {
    return nullptr;
  }
}
