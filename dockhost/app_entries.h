// The installed apps whose badges the session's Dock host shows: desktop
// entries that bundle assembly wrote, each naming its bundle. The Dock host
// also keeps their account actions (the dock's right-click menu) current.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velmorant::dockhost {

class DirectoryWatch;

// The directory where bundle assembly writes desktop entries:
// $XDG_DATA_HOME/applications, else ~/.local/share/applications.
std::string ApplicationsDir();

// The paths of the desktop entries (".desktop" files) directly in `dir`.
std::vector<std::string> DesktopEntries(const std::string& dir);

// The profile an app entry names (X-Velmorant-Profile, an absolute path);
// empty when it names none or cannot be read.
std::string ProfileOfEntry(const std::string& path);

// Desktop id ("<bundle id>.desktop") to the Dock tile plug-in bundle of every
// entry in `dir` whose X-Velmorant-Bundle names a bundle with one
// (Contents/Info.plist: NSDockTilePlugIn, a bundle in Contents/PlugIns).
std::map<std::string, std::string> InstalledPlugIns(const std::string& dir);

// The accounts an app's menu offers: "Default", then every directory
// "Profile N" (N from 1, no sign or leading zero) of `profileDir`, by number.
std::vector<std::string> ProfileAccounts(const std::string& profileDir);

// Gives the app entry at `path` (a file naming its bundle and its profile,
// X-Velmorant-Profile) an action for each account of that profile and a
// "New account window" one, numbered after the highest account. Rewritten
// only when they differ; true when it wrote. `profileDir` receives the
// profile the entry names (empty when it is no such entry).
bool UpdateAccountActions(const std::string& path, std::string* profileDir = nullptr);

// Keeps the account actions of every app entry in `applicationsDir` current:
// follows the entries, and the account directories of their profiles, by
// file notification (a profile not made yet through its parent).
class AccountActions {
 public:
  explicit AccountActions(std::string applicationsDir);
  ~AccountActions();
  AccountActions(const AccountActions&) = delete;
  AccountActions& operator=(const AccountActions&) = delete;

  // Updates every entry and watches what they name now.
  void Refresh();

 private:
  bool Concerns(const char* name) const;

  std::string dir_;
  std::unique_ptr<DirectoryWatch> entries_;
  std::map<std::string, std::unique_ptr<DirectoryWatch>> watched_;
  std::set<std::string> profileNames_;  // last components of the profiles named
};

}  // namespace velmorant::dockhost
