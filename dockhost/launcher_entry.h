// Publishing a badge to Linux docks through the Unity LauncherEntry API: the
// signal com.canonical.Unity.LauncherEntry.Update(s app_uri, a{sv} properties)
// on the session bus, which docks match to the application by its desktop id,
// and the Query method with which a dock asks for the current badge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct _GDBusConnection;

namespace velmorant::dockhost {

// Each entry's object: this + its desktop id, escaped for an object path.
inline constexpr char kLauncherEntryPathPrefix[] = "/com/velmorant/DockHost/";

struct LauncherBadge {
  int64_t count = 0;
  bool visible = false;
  bool operator==(const LauncherBadge&) const = default;
};

// The badge docks show for a tile's label: its number; the largest count for
// digits beyond the 64-bit range; none for no label or one that is no number.
LauncherBadge LauncherBadgeForLabel(const std::optional<std::string>& label);

class LauncherEntry {
 public:
  // Publishes for "application://" + `desktopId` from an object of its own,
  // which answers Query; publishes nothing without a session bus or a
  // desktop id.
  explicit LauncherEntry(const std::string& desktopId);
  // A badge still shown is cleared: docks forget nothing by themselves.
  ~LauncherEntry();
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  void Publish(const LauncherBadge& badge);
  // The current badge once more, for a dock that has just appeared.
  void Resend();

 private:
  void Emit();

  std::string appUri_;
  std::string objectPath_;
  _GDBusConnection* bus_ = nullptr;
  unsigned registration_ = 0;
  LauncherBadge badge_;
};

}  // namespace velmorant::dockhost
