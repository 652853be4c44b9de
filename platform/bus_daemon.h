// The message bus's own object, which claims names, reports their owners and
// starts services.
#pragma once

namespace velmorant::platform {

inline constexpr char kBusDaemonName[] = "org.freedesktop.DBus";
inline constexpr char kBusDaemonPath[] = "/org/freedesktop/DBus";
inline constexpr char kBusDaemonInterface[] = "org.freedesktop.DBus";

}  // namespace velmorant::platform
