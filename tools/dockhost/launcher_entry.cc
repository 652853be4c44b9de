/*
 * Turns a badge label into a count and broadcasts it on the session bus as a LauncherEntry Update
 * signal. The constructor fixes the application URI and then connects; without a connection
 * Publish does nothing.
 */
#include "tools/dockhost/launcher_entry.h"

#include <gio/gio.h>

#include <limits>

#include "common/int_parse.h"

namespace velmorant::dockhost {
namespace {

constexpr char kObjectPath[] = "/com/velmorant/DockHost";
constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";

}  // namespace

LauncherBadge LauncherBadgeForLabel(const std::optional<std::string>& label) {
  if (!label) return {};
  if (std::optional<int64_t> count = ParseInt64(*label)) return {*count, true};
  // Reached when ParseInt64 gave nothing: digits alone then saturate to the int64 maximum, while
  // an empty label or one with other characters gives the default badge.
  bool digits = !label->empty() && label->find_first_not_of("0123456789") == std::string::npos;
  if (digits) return {std::numeric_limits<int64_t>::max(), true};
  return {};  // docks show counts only
}

LauncherEntry::LauncherEntry(const std::string& desktopId) {
  if (desktopId.empty()) return;
  appUri_ = "application://" + desktopId;
  // Publish puts this string in a variant, whose strings must be valid UTF-8.
  if (!g_utf8_validate_len(appUri_.data(), appUri_.size(), nullptr)) return;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

LauncherEntry::~LauncherEntry() {
  if (bus_) g_object_unref(bus_);
}

void LauncherEntry::Publish(const LauncherBadge& badge) {
  if (!bus_) return;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(badge.count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(badge.visible));
  // g_variant_new consumes the builder, so it needs no clearing, and the null destination makes
  // the signal a broadcast.
  g_dbus_connection_emit_signal(bus_, nullptr, kObjectPath, kInterface, "Update",
                                g_variant_new("(sa{sv})", appUri_.c_str(), &properties),
                                nullptr);
}

}  // namespace velmorant::dockhost
