/*
 * Keeps one loaded plug-in and one HostTile per installed desktop entry. Reload compares the
 * entries on disk with apps_, dropping what has gone and loading what is new; it runs at
 * construction and again for directory events. Separately, owner changes of the names in
 * kDockBusNames lead to ResendAll. Both callbacks hold this and work on apps_, so the destructor
 * ends them before it drops the apps.
 */
#include "dockhost/session_dock.h"

#include <gio/gio.h>

#include "dockhost/app_entries.h"
#include "dockhost/directory_watch.h"
#include "dockhost/plugin_loader.h"
#include "platform/bus_daemon.h"

namespace velmorant::dockhost {

SessionDock::SessionDock(std::string applicationsDir, std::FILE* log)
    : dir_(std::move(applicationsDir)), log_(log) {
  // Watched even before the first app is installed.
  g_mkdir_with_parents(dir_.c_str(), 0700);
  watch_ = DirectoryWatch::Start(dir_, [this](GFileMonitorEvent event, GFile*, GFile*) {
    // Plain content and attribute events are skipped; GIO's changes-done hint still gets through,
    // so an entry written in place is read after the writing ends.
    if (event != G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED && event != G_FILE_MONITOR_EVENT_CHANGED)
      Reload();
  });

  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_)
    for (const char* name : kDockBusNames)
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          bus_, platform::kBusDaemonName, platform::kBusDaemonInterface, "NameOwnerChanged",
          platform::kBusDaemonPath, name, G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
             GVariant* parameters, gpointer self) {
            const gchar* newOwner = nullptr;
            g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
            // An empty new owner means the dock has left the bus.
            if (newOwner && newOwner[0]) static_cast<SessionDock*>(self)->ResendAll();
          },
          this, nullptr));
  Reload();
}

SessionDock::~SessionDock() {
  watch_.reset();
  for (unsigned id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
  for (auto& [id, app] : apps_) Drop(app);
  if (bus_) g_object_unref(bus_);
}

void SessionDock::Drop(App& app) {
  // The plug-in was given a pointer to the tile, so it must end first.
  app.plugIn->functions->destroy(app.plugIn);
  app.tile.reset();  // clears its badge
}

void SessionDock::Reload() {
  const std::map<std::string, std::string> installed = InstalledPlugIns(dir_);
  for (auto it = apps_.begin(); it != apps_.end();) {
    const auto now = installed.find(it->first);
    // An entry that now points to another bundle is dropped too, and the loop below loads it anew.
    if (now != installed.end() && now->second == it->second.plugInDir) {
      ++it;
      continue;
    }
    Drop(it->second);
    std::fprintf(log_, "dockhost: no longer showing \"%s\"\n", it->first.c_str());
    it = apps_.erase(it);
  }
  for (const auto& [desktopId, plugInDir] : installed) {
    if (apps_.count(desktopId)) continue;
    std::string error;
    VelmorantDockTilePlugIn* plugIn = LoadPlugIn(plugInDir, &error);
    if (!plugIn) {
      std::fprintf(log_, "dockhost: %s: %s\n", desktopId.c_str(), error.c_str());
      // Not entered in apps_, so each later Reload tries it again while the entry is there.
      continue;
    }
    App& app = apps_[desktopId];
    app.plugInDir = plugInDir;
    app.plugIn = plugIn;
    app.tile = std::make_unique<HostTile>(desktopId, nullptr);
    plugIn->functions->setDockTile(plugIn, app.tile->tile());
    std::fprintf(log_, "dockhost: showing the badge of \"%s\"\n", desktopId.c_str());
  }
  std::fflush(log_);
}

void SessionDock::ResendAll() {
  for (auto& [id, app] : apps_) app.tile->Resend();
}

std::vector<std::string> SessionDock::desktopIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, app] : apps_) ids.push_back(id);
  return ids;
}

}  // namespace velmorant::dockhost
