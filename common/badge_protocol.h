// Names of the badge update protocol between countwire and the Dock tile plug-in.
#pragma once

namespace velmorant::badge {

// Notification name = prefix + bundle identifier, nothing in between.
inline constexpr char kNotificationPrefix[] = "com.velmorant.badgeUpdate.";
// Preference key in the bundle identifier's domain: the authoritative count.
inline constexpr char kPreferenceKey[] = "badgeCount";
// User-info entry of the notification: the same count, informational only.
inline constexpr char kUserInfoCountKey[] = "count";
// The bus name the session's Dock host holds: the bus starts the host by this
// name when a count is published and none runs.
inline constexpr char kDockHostBusName[] = "com.velmorant.DockHost";
// The interface through which the Dock host gives docks each app's count
// (Unity's launcher API, which most Linux docks read).
inline constexpr char kLauncherEntryInterface[] = "com.canonical.Unity.LauncherEntry";

}  // namespace velmorant::badge
