#include "platform/notification_center.h"

#include <gio/gio.h>

#include <limits>
#include <optional>
#include <string>

#include "platform/bus_daemon.h"

namespace velmorant::platform {
namespace {

constexpr const char* kPath = kNotificationPath;
constexpr const char* kInterface = kNotificationInterface;
constexpr const char* kMember = kNotificationMember;

bool IsUtf8(std::string_view text) {
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

// A floating a{sv}, or null when an entry cannot travel over D-Bus.
GVariant* UserInfoVariant(const NotificationUserInfo& userInfo) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [key, value] : userInfo) {
    const std::string* text = std::get_if<std::string>(&value);
    if (!IsUtf8(key) || (text && !IsUtf8(*text))) {
      g_variant_builder_clear(&builder);
      return nullptr;
    }
    GVariant* v = nullptr;
    if (auto* i = std::get_if<int64_t>(&value)) v = g_variant_new_int64(*i);
    if (auto* d = std::get_if<double>(&value)) v = g_variant_new_double(*d);
    if (auto* b = std::get_if<bool>(&value)) v = g_variant_new_boolean(*b);
    if (text) v = g_variant_new_string(text->c_str());
    g_variant_builder_add(&builder, "{sv}", key.c_str(), v);
  }
  return g_variant_builder_end(&builder);
}

std::optional<NotificationValue> FromVariant(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return int64_t{g_variant_get_int32(v)};
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return int64_t{g_variant_get_uint32(v)};
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64)) {
    guint64 u = g_variant_get_uint64(v);
    if (u <= static_cast<guint64>(std::numeric_limits<int64_t>::max()))
      return static_cast<int64_t>(u);
    return std::nullopt;
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) return g_variant_get_double(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) return g_variant_get_boolean(v) != FALSE;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING))
    return std::string(g_variant_get_string(v, nullptr));
  return std::nullopt;
}

void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
  Notification notification;
  const gchar* name = nullptr;
  GVariantIter* entries = nullptr;
  g_variant_get(parameters, "(&sa{sv})", &name, &entries);
  notification.name = name;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_loop(entries, "{&sv}", &key, &value)) {
    if (auto v = FromVariant(value)) notification.userInfo.emplace(key, std::move(*v));
  }
  g_variant_iter_free(entries);
  (*static_cast<NotificationObserver::Callback*>(data))(notification);
}

// A match-rule value: single-quoted, an apostrophe written as '\''.
std::string QuoteMatchValue(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

GVariant* MatchCall(GDBusConnection* connection, const char* method, const std::string& rule,
                    bool wait) {
  GVariant* args = g_variant_new("(s)", rule.c_str());
  if (wait)
    return g_dbus_connection_call_sync(connection, kBusDaemonName,
                                       kBusDaemonPath, kBusDaemonInterface, method,
                                       args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                       nullptr);
  // No callback: sent with no reply expected, nothing left on the main context.
  g_dbus_connection_call(connection, kBusDaemonName, kBusDaemonPath,
                         kBusDaemonInterface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, nullptr, nullptr);
  return nullptr;
}

}  // namespace

void PostDistributedNotification(std::string_view name, const NotificationUserInfo& userInfo,
                                 std::string_view startService) {
  if (!IsUtf8(name)) return;
  GVariant* info = UserInfoVariant(userInfo);
  const bool start = !startService.empty() && g_dbus_is_name(std::string(startService).c_str());
  if (!info && !start) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    if (info) g_variant_unref(g_variant_ref_sink(info));
    return;
  }
  if (info) {
    std::string nameText(name);
    g_dbus_connection_emit_signal(bus, nullptr, kPath, kInterface, kMember,
                                  g_variant_new("(s@a{sv})", nameText.c_str(), info), nullptr);
  }
  if (start) {
    // After the signal, so that a running service hears it first. No callback:
    // sent with no reply expected, so nothing waits for the bus to look.
    std::string service(startService);
    g_dbus_connection_call(bus, kBusDaemonName, kBusDaemonPath,
                           kBusDaemonInterface, "StartServiceByName",
                           g_variant_new("(su)", service.c_str(), 0u), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  // Messages only sit in the connection's queue until flushed; a poster that
  // exits right after must not lose them.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

struct NotificationObserver::Bus {
  GDBusConnection* connection;
};

NotificationObserver::NotificationObserver(std::string_view name, Callback callback) {
  if (!IsUtf8(name)) return;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!connection) return;
  bus_ = std::make_unique<Bus>(Bus{connection});
  std::string nameText(name);
  // GDBus would write the name into its own match rule unquoted, so a name
  // holding an apostrophe would silently match nothing: the rule is added here,
  // and GDBus only filters locally. Subscribing first leaves no gap in which a
  // routed signal finds no subscriber.
  subscription_ = g_dbus_connection_signal_subscribe(
      connection, nullptr, kInterface, kMember, kPath, nameText.c_str(),
      G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, OnSignal, new Callback(std::move(callback)),
      [](gpointer data) { delete static_cast<Callback*>(data); });
  std::string rule = std::string("type='signal',path='") + kPath + "',interface='" + kInterface +
                     "',member='" + kMember + "',arg0=" + QuoteMatchValue(name);
  if (GVariant* reply = MatchCall(connection, "AddMatch", rule, /*wait=*/true)) {
    g_variant_unref(reply);
    matchRule_ = std::move(rule);
  } else {
    g_dbus_connection_signal_unsubscribe(connection, subscription_);
    subscription_ = 0;
  }
}

NotificationObserver::~NotificationObserver() {
  if (!bus_) return;
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_->connection, subscription_);
  if (!matchRule_.empty())
    MatchCall(bus_->connection, "RemoveMatch", matchRule_, /*wait=*/false);
  g_object_unref(bus_->connection);
}

}  // namespace velmorant::platform
