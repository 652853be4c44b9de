// The installed apps whose badges the session's Dock host shows: desktop
// entries that bundle assembly wrote, each naming its bundle.
#pragma once

#include <map>
#include <string>

namespace velmorant::dockhost {

// The directory where bundle assembly writes desktop entries:
// $XDG_DATA_HOME/applications, else ~/.local/share/applications.
std::string ApplicationsDir();

// Desktop id ("<bundle id>.desktop") to the Dock tile plug-in bundle of every
// entry in `dir` whose X-Velmorant-Bundle names a bundle with one
// (Contents/Info.plist: NSDockTilePlugIn, a bundle in Contents/PlugIns).
std::map<std::string, std::string> InstalledPlugIns(const std::string& dir);

}  // namespace velmorant::dockhost
