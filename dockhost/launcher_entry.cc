/*
 * Turns a tile's label into a count badge and announces it on the session bus as an Update signal,
 * while an exported object answers Query with the same data. A label becomes a LauncherBadge;
 * Publish stores it and emits it, and both Resend and the Query handler read the stored copy, so
 * the three agree. Without a bus connection bus_ stays null and emission does nothing.
 */
#include "dockhost/launcher_entry.h"

#include <gio/gio.h>

#include <limits>
#include <string>

#include "common/badge_protocol.h"
#include "common/int_parse.h"

namespace velmorant::dockhost {
namespace {

constexpr const char* kInterface = badge::kLauncherEntryInterface;
constexpr char kIntrospectionMembers[] =
    "<method name='Query'><arg type='s' name='app_uri' direction='out'/>"
    "<arg type='a{sv}' name='properties' direction='out'/></method>"
    "<signal name='Update'><arg type='s' name='app_uri'/><arg type='a{sv}' name='properties'/>"
    "</signal>";

GVariant* Properties(const LauncherBadge& badge) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(badge.count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(badge.visible));
  // The result is a floating reference, which the "@a{sv}" of the enclosing g_variant_new takes
  // over, so each message needs a fresh call.
  return g_variant_builder_end(&properties);
}

GDBusInterfaceInfo* InterfaceInfo() {
  // Parsed once and kept for the whole process; the returned interface belongs to the node, so
  // callers must not free it.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      (std::string("<node><interface name='") + kInterface + "'>" + kIntrospectionMembers +
       "</interface></node>")
          .c_str(),
      nullptr);
  return node ? node->interfaces[0] : nullptr;
}

}  // namespace

LauncherBadge LauncherBadgeForLabel(const std::optional<std::string>& label) {
  if (!label) return {};
  if (std::optional<int64_t> count = ParseInt64(*label)) return {*count, true};
  // ParseInt64 gave no number here, so a string of digits alone is one too large:
  // "9223372036854775808", one above the maximum, shows 9223372036854775807.
  bool digits = !label->empty() && label->find_first_not_of("0123456789") == std::string::npos;
  if (digits) return {std::numeric_limits<int64_t>::max(), true};
  return {};  // docks show counts only
}

LauncherEntry::LauncherEntry(const std::string& desktopId) {
  if (desktopId.empty()) return;
  appUri_ = "application://" + desktopId;
  // D-Bus strings must be UTF-8. Leaving before bus_ is set makes later Emit calls return at once.
  if (!g_utf8_validate_len(appUri_.data(), appUri_.size(), nullptr)) return;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return;
  gchar* escaped = g_dbus_escape_object_path(desktopId.c_str());
  // Escaping turns each byte other than a letter or digit into "_" and its hex code:
  // "mail.desktop" ends the path as "mail_2edesktop".
  objectPath_ = std::string(kLauncherEntryPathPrefix) + escaped;
  g_free(escaped);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
         GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
        auto* entry = static_cast<LauncherEntry*>(self);
        if (g_strcmp0(method, "Query") != 0) return;
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(s@a{sv})", entry->appUri_.c_str(), Properties(entry->badge_)));
      },
      nullptr, nullptr, {}};
  if (GDBusInterfaceInfo* info = InterfaceInfo())
    registration_ = g_dbus_connection_register_object(bus_, objectPath_.c_str(), info, &vtable,
                                                      this, nullptr, nullptr);
}

LauncherEntry::~LauncherEntry() {
  if (!bus_) return;
  // The clearing signal must go out while bus_ is held, and the flush below waits until it is
  // written, since the process may end right after.
  if (badge_.visible) Publish({});
  if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

void LauncherEntry::Publish(const LauncherBadge& badge) {
  badge_ = badge;
  Emit();
}

void LauncherEntry::Resend() {
  // A dock that never saw a badge needs no word that there is none.
  if (badge_.visible) Emit();
}

void LauncherEntry::Emit() {
  if (!bus_) return;
  g_dbus_connection_emit_signal(bus_, nullptr, objectPath_.c_str(), kInterface, "Update",
                                g_variant_new("(s@a{sv})", appUri_.c_str(), Properties(badge_)),
                                nullptr);
}

}  // namespace velmorant::dockhost
