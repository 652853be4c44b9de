/* The C interface between a Dock host and a Dock tile plug-in module.
 *
 * A plug-in bundle names its principal class in Contents/Info.plist
 * (NSPrincipalClass); its module, Contents/MacOS/<CFBundleExecutable>, exports
 * "<principal class>_create", which returns a new instance. Every call happens
 * on the host's thread, whose thread-default GLib main context the plug-in may
 * use for its timers and notifications. */
#ifndef VELMORANT_COMMON_DOCK_TILE_PLUGIN_ABI_H_
#define VELMORANT_COMMON_DOCK_TILE_PLUGIN_ABI_H_

#ifdef __cplusplus
extern "C" {
#endif

#define VELMORANT_DOCK_TILE_ABI_VERSION 1u

/* A Dock tile as the host lends it. It stays valid until the plug-in is handed
 * another tile (or none) or is destroyed. */
typedef struct VelmorantDockTile {
  void* context;
  /* `label` is UTF-8 text, or NULL to remove the badge. */
  void (*setBadgeLabel)(void* context, const char* label);
} VelmorantDockTile;

typedef struct VelmorantDockTilePlugIn VelmorantDockTilePlugIn;

typedef struct VelmorantDockTilePlugInFunctions {
  unsigned abiVersion; /* VELMORANT_DOCK_TILE_ABI_VERSION */
  /* `tile` may be NULL: the plug-in then has no tile to draw on. */
  void (*setDockTile)(VelmorantDockTilePlugIn* self, const VelmorantDockTile* tile);
  /* Ends the instance: no call into the tile happens afterwards. */
  void (*destroy)(VelmorantDockTilePlugIn* self);
} VelmorantDockTilePlugInFunctions;

struct VelmorantDockTilePlugIn {
  const VelmorantDockTilePlugInFunctions* functions;
};

/* The factory's type; its symbol is the principal class name + "_create". */
typedef VelmorantDockTilePlugIn* (*VelmorantDockTilePlugInFactory)(void);

#define VELMORANT_DOCK_TILE_FACTORY_SUFFIX "_create"

#ifdef __cplusplus
}
#endif

#endif /* VELMORANT_COMMON_DOCK_TILE_PLUGIN_ABI_H_ */
