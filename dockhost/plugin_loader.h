// Loading a Dock tile plug-in from its bundle.
#pragma once

#include <string>

#include "common/dock_tile_plugin_abi.h"

namespace velmorant::dockhost {

// Loads Contents/MacOS/<CFBundleExecutable> of the bundle and creates its
// NSPrincipalClass through the exported "<class>_create". A bundle whose
// Info.plist or module another account could write or replace (see
// ForeignControlledEntry) is refused before that file is read or loaded. On
// failure returns null and says why in `error`. The module stays loaded for
// the rest of the process: callbacks it queued may still be pending after its
// instance ends.
VelmorantDockTilePlugIn* LoadPlugIn(const std::string& bundleDir, std::string* error);

}  // namespace velmorant::dockhost
